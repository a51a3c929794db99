// Pieces of canned SOAP replies, and the canned-reply server, shared by the
// clients' wire tests.
#ifndef COMMON_TESTS_SOAP_WIRE_H_
#define COMMON_TESTS_SOAP_WIRE_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// `body` as a 200 reply of another type than XML.
inline std::string PlainReply(const std::string& body, const std::string& type = "text/html") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// An HTML page as a server error.
inline std::string HtmlError() {
  const std::string page = "<html><body>oops</body></html>";
  return "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

// `count` elements of `name`, each holding the next one: nesting `count` deep.
inline std::string Nested(const std::string& name, int count) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  std::string text;
  text.reserve((open.size() + close.size()) * count);
  for (int i = 0; i < count; ++i) text += open;
  for (int i = 0; i < count; ++i) text += close;
  return text;
}

// One element of `name` with `count` attributes "<prefix><i>" set to "v", or
// namespace declarations when `prefix` is "xmlns:p".
inline std::string WithAttributes(const std::string& name, const std::string& prefix, int count) {
  std::string element = "<" + name;
  for (int i = 0; i < count; ++i) element += " " + prefix + std::to_string(i) + "=\"v\"";
  return element + "/>";
}

// Sends an HTTP head and `start`, then `piece` again and again until the
// client hangs up or `limit` bytes went out, waiting `pause_ms` between
// pieces: an endless or a trickling reply.
inline void StreamReply(testsupport::Connection& c, const std::string& start,
                        const std::string& piece, size_t limit, int pause_ms) {
  c.ReadHttpRequest();
  if (!c.Write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" +
               start)) {
    return;
  }
  for (size_t sent = 0; sent < limit && c.Write(piece); sent += piece.size()) {
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

// How a canned reply reaches the client: in one write, in two halves 300 ms
// apart, one byte at a time, or in one write after padding (Padding()) that
// takes it past one runtime buffer (64 KiB).
enum class Delivery { kWhole, kTwoPieces, kBytes, kPadded };

struct DeliveryCase {
  const char* name;
  Delivery delivery;
};

inline const DeliveryCase kDeliveries[] = {{"whole", Delivery::kWhole},
                                           {"two_pieces", Delivery::kTwoPieces},
                                           {"one_byte_pieces", Delivery::kBytes},
                                           {"padded_past_64_KiB", Delivery::kPadded}};

// White space for the end of a reply's Body, after the response.
inline std::string Padding(Delivery delivery) {
  return delivery == Delivery::kPadded ? std::string(70 * 1024, ' ') : "";
}

// Reads one request, records it with `server`, and sends `reply` as
// `delivery` says.
inline void Deliver(testsupport::LoopbackServer* server, testsupport::Connection& c,
                    const std::string& reply, Delivery delivery) {
  server->Record(c.ReadHttpRequest());
  if (delivery == Delivery::kTwoPieces) {
    if (!c.Write(reply.substr(0, reply.size() / 2))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.Write(reply.substr(reply.size() / 2));
  } else if (delivery == Delivery::kBytes) {
    for (char byte : reply) {
      if (!c.Write(std::string(1, byte))) return;
    }
  } else {
    c.Write(reply);
  }
}

// `reply` with one more header line, right after its status line.
inline std::string WithHeaderLine(std::string reply, const std::string& line) {
  reply.insert(reply.find("\r\n") + 2, line + "\r\n");
  return reply;
}

// A scratch folder as current directory, with WebServices.ini pointing the
// client's `section` at a server on 127.0.0.1 that answers every request by
// `reply(request)`. An empty answer accepts and reads, and never answers.
class CannedServiceTest : public ::testing::Test {
 protected:
  CannedServiceTest(std::string section, std::string path)
      : section_(std::move(section)), path_(std::move(path)) {}

  void Serve(std::function<std::string(const std::string&)> reply) {
    ServeConnections([this, reply](testsupport::Connection& c) {
      std::string request = c.ReadHttpRequest();
      server_->Record(request);
      std::string answer = reply(request);
      if (answer.empty()) {
        c.WaitForClose();
      } else {
        c.Write(answer);
      }
    });
  }
  void Serve(const std::string& reply) {
    Serve([reply](const std::string&) { return reply; });
  }
  // A server whose `handler` does all the talking on each connection.
  void ServeConnections(testsupport::LoopbackServer::Handler handler) {
    server_ = std::make_unique<testsupport::LoopbackServer>(std::move(handler));
    ASSERT_TRUE(server_->ok());
    testsupport::WriteFile("WebServices.ini", "[" + section_ + "]\naddress=" +
                                                  server_->url(path_) + "\n" + settings_);
  }
  // For each of `bodies` (name, content of a reply's Body) and each
  // delivery: serves the reply that `reply_of` makes of the body (padded as
  // the delivery asks), runs `call`, which makes the call and checks what
  // it gave, and checks that RECV.log holds the reply whole.
  void ForEachDelivery(const std::vector<std::pair<std::string, std::string>>& bodies,
                       const std::function<std::string(const std::string&)>& reply_of,
                       const std::function<void()>& call) {
    for (const auto& body : bodies) {
      for (const DeliveryCase& delivery : kDeliveries) {
        SCOPED_TRACE(body.first + ", " + delivery.name);
        const std::string reply = reply_of(body.second + Padding(delivery.delivery));
        ServeConnections([this, reply, delivery](testsupport::Connection& c) {
          Deliver(server_.get(), c, reply, delivery.delivery);
        });
        std::remove("RECV.log");
        call();
        EXPECT_TRUE(testsupport::ReadFile("RECV.log") == reply) << "RECV.log is not the reply";
      }
    }
  }
  // Further lines of the client's section, for the servers started after.
  std::string settings_;
  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  std::unique_ptr<testsupport::LoopbackServer> server_;

 private:
  std::string section_;
  std::string path_;
};

}  // namespace soap_wire

#endif  // COMMON_TESTS_SOAP_WIRE_H_
