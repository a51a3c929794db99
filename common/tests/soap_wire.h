// Pieces of canned SOAP replies, and the canned-reply server, shared by the
// clients' wire tests.
#ifndef COMMON_TESTS_SOAP_WIRE_H_
#define COMMON_TESTS_SOAP_WIRE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/field_codec.h"
#include "gtest/gtest.h"
#include "testsupport/testsupport.h"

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

// A scratch folder as current directory, with WebServices.ini pointing the
// client's `section` at a server on 127.0.0.1 that answers every request by
// `reply(request)`. An empty answer accepts and reads, and never answers.
class CannedServiceTest : public ::testing::Test {
 protected:
  CannedServiceTest(std::string section, std::string path)
      : section_(std::move(section)), path_(std::move(path)) {}

  void Serve(std::function<std::string(const std::string&)> reply) {
    server_ = std::make_unique<testsupport::LoopbackServer>(
        [this, reply](testsupport::Connection& c) {
          std::string request = c.ReadHttpRequest();
          server_->Record(request);
          std::string answer = reply(request);
          if (answer.empty()) {
            c.WaitForClose();
          } else {
            c.Write(answer);
          }
        });
    ASSERT_TRUE(server_->ok());
    testsupport::WriteFile("WebServices.ini",
                           "[" + section_ + "]\naddress=" + server_->url(path_) + "\n");
  }
  void Serve(const std::string& reply) {
    Serve([reply](const std::string&) { return reply; });
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  std::unique_ptr<testsupport::LoopbackServer> server_;

 private:
  std::string section_;
  std::string path_;
};

}  // namespace soap_wire

#endif  // COMMON_TESTS_SOAP_WIRE_H_
