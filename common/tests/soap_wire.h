// Pieces of canned SOAP replies shared by the clients' wire tests.
#ifndef COMMON_TESTS_SOAP_WIRE_H_
#define COMMON_TESTS_SOAP_WIRE_H_

#include <cstdint>
#include <string>

#include "common/field_codec.h"

namespace soap_wire {

// `plain` scrambled under the default codec key with a chosen salt, so that a
// canned reply is the same on every run.
inline std::string Scrambled(const std::string& plain, uint8_t salt) {
  common::FieldCodec codec;
  uint32_t size = 0;
  codec.Encode(common::kDefaultCodecKey, plain, salt, &size);
  std::string out(size, '\0');
  codec.CopyResult(&out[0]);
  out.pop_back();  // the terminator
  return out;
}

// A whole HTTP reply carrying `body` as XML.
inline std::string HttpReply(const std::string& body,
                             const std::string& status_line = "HTTP/1.1 200 OK") {
  return status_line + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace soap_wire

#endif  // COMMON_TESTS_SOAP_WIRE_H_
