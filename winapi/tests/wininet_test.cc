// The WinINet subset against real servers on 127.0.0.1: streaming, wire
// faults and their error numbers, time-outs, proxies and handle checks.
#include "winapi/wininet.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/kernel.h"

namespace {

using testsupport::Connection;
using testsupport::LoopbackServer;

// Reads the whole body; returns false (with the last error) on a failed read.
bool ReadAll(HINTERNET handle, std::string* body, DWORD* error) {
  // Each InternetReadFile call asks for at most 300 bytes, so a body longer than that takes
  // several calls. A successful call that reads zero bytes marks the end of the body, and a failed
  // call stops the loop with its error code.
  char chunk[300];
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(handle, chunk, sizeof chunk, &read)) {
      *error = GetLastError();
      return false;
    }
    if (read == 0) return true;
    body->append(chunk, read);
  }
}

// Opens a session with the direct access type and no proxy or bypass list. Every test closes this
// session handle at the end, and the handles test below shows that closing it also ends the
// handles opened on it.
HINTERNET OpenDirect() { return InternetOpenA("test agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0); }

// Returns the text with the length HttpQueryInfoA reports, which leaves out the terminator on
// success. Any failure gives "<error>" whatever its code, so a failing query shows up as a
// mismatched string.
std::string QueryText(HINTERNET handle, DWORD level) {
  char text[2000];
  DWORD length = sizeof text;
  if (!HttpQueryInfoA(handle, level, text, &length, nullptr)) return "<error>";
  return std::string(text, length);
}

// The server sends the headers first and then holds the five-byte body back until the test sets
// release, or for at most 500 × 10 ms = 5 s. The open can return only if it does not wait for the
// body.
TEST(WinInet, OpenReturnsWithTheHeadersWhileTheBodyIsStillToCome) {
  std::atomic<bool> release{false};
  LoopbackServer server([&](Connection& c) {
    c.ReadHttpRequest();
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Test: yes\r\n\r\n");
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.Write("hello");
  });
  HINTERNET session = OpenDirect();
  HINTERNET url = InternetOpenUrlA(session, server.url("/").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr) << GetLastError();
  // release is still false here, so the body has not been written yet and the open returned on the
  // headers alone.
  EXPECT_FALSE(release.load());
  // HTTP_QUERY_CUSTOM uses one buffer both ways: the header name goes in, and the value comes back
  // in its place.
  char name[100] = "X-Test";
  DWORD length = sizeof name;
  ASSERT_TRUE(HttpQueryInfoA(url, HTTP_QUERY_CUSTOM, name, &length, nullptr));
  EXPECT_STREQ(name, "yes");
  release = true;
  std::string body;
  DWORD error = 0;
  EXPECT_TRUE(ReadAll(url, &body, &error)) << error;
  EXPECT_EQ(body, "hello");
  InternetCloseHandle(session);
}

// A canned server reply and how the client should end: either with a failed open and its error, or
// with a successful open whose body reads up to a clean end or up to a read error.
struct WireCase {
  const char* name;
  const char* reply;
  DWORD open_error;   // 0: the open succeeds
  const char* body;   // what arrives before the end or the failure
  DWORD read_error;   // 0: the body ends cleanly
};

// In "cut body" the reply promises 100 bytes but sends the 9 of "only this". In "cut chunks" the
// final zero chunk never arrives. In both, the handler returns after its single write, so the body
// stops short and the read must fail with the aborted error. "until close" has no length, so that
// same return is its normal end.
const WireCase kWireCases[] = {
    {"whole", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 0, "abcd", 0},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
     0, "abcde", 0},
    {"until close", "HTTP/1.0 200 OK\r\n\r\nto the end", 0, "to the end", 0},
    {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 0, "only this",
     ERROR_INTERNET_CONNECTION_ABORTED},
    {"cut chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", 0, "abc",
     ERROR_INTERNET_CONNECTION_ABORTED},
    {"not http", "hello there\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE, "", 0},
    {"nothing", "", ERROR_HTTP_INVALID_SERVER_RESPONSE, "", 0},
};

class WireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTest, EndsAsTheWireSays) {
  const WireCase& c = GetParam();
  LoopbackServer real([&c](Connection& connection) {
    connection.ReadHttpRequest();
    connection.Write(c.reply);
  });
  HINTERNET session = OpenDirect();
  HINTERNET url = InternetOpenUrlA(session, real.url("/x").c_str(), nullptr, 0, 0, 0);
  if (c.open_error != 0) {
    EXPECT_EQ(url, nullptr);
    EXPECT_EQ(GetLastError(), c.open_error);
  } else {
    ASSERT_NE(url, nullptr) << GetLastError();
    std::string body;
    DWORD error = 0;
    // ReadAll writes the error only on failure, so error stays 0 on a clean end and both
    // expectations hold at once.
    EXPECT_EQ(ReadAll(url, &body, &error), c.read_error == 0);
    EXPECT_EQ(error, c.read_error);
    EXPECT_EQ(body, c.body);
  }
  InternetCloseHandle(session);
}

// Test names may not contain spaces, so a case such as "until close" becomes "until_close".
INSTANTIATE_TEST_SUITE_P(Replies, WireTest, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) if (ch == ' ') ch = '_';
                           return name;
                         });

// Bodies far larger than what the layer holds for the reader, sent as fast
// as the server can: every byte arrives once and in order, the end is
// reported as the framing says, and the layer never holds more than a
// bounded amount ahead of the reader.
struct LargeBodyCase {
  // Each case's name becomes its test name as it is, so it must already be a valid test name with
  // no spaces.
  const char* name;
  enum Framing { kLength, kChunked, kClose } framing;
  size_t size;
  // SIZE_MAX means no cut. Only the length framing reads it, since the chunked reply stops at sent
  // and the close reply sends the whole body.
  size_t cut_at;  // < size: the server closes after this many body bytes
};

// 24 << 20 is 25165824 bytes. The cut case promises that length but sends only (20 << 20) + 17 =
// 20971537 bytes.
const LargeBodyCase kLargeBodyCases[] = {
    {"length", LargeBodyCase::kLength, (24 << 20) + 123, SIZE_MAX},
    {"chunked", LargeBodyCase::kChunked, (24 << 20) + 77, SIZE_MAX},
    {"until_close", LargeBodyCase::kClose, (24 << 20) + 5, SIZE_MAX},
    {"length_cut", LargeBodyCase::kLength, 24 << 20, (20 << 20) + 17},
};

std::string PatternedBody(size_t size) {
  std::string body(size, '\0');
  // The low byte of i * 131 repeats every 256 bytes, and i >> 11 changes it every 2048 bytes, so
  // the pattern only repeats after 512 KiB. A shifted, dropped or doubled run shorter than that
  // changes the compared bytes.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 11));
  return body;
}

// Bytes of the heap in use by this thread's arena and in mapped blocks.
size_t HeapInUse() {
  // uordblks counts the bytes allocated from the heap and hblkhd the bytes in blocks mapped on
  // their own. Large buffers can land in mapped blocks, so both are needed to see them.
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class LargeBodyTest : public ::testing::TestWithParam<LargeBodyCase> {};

TEST_P(LargeBodyTest, ArrivesWholeWithABoundedBuffer) {
  const LargeBodyCase& c = GetParam();
  const std::string body = PatternedBody(c.size);
  // sent is the number of body bytes the server writes: the whole size, or cut_at when that is
  // smaller.
  const size_t sent = std::min(c.size, c.cut_at);
  std::string reply;
  if (c.framing == LargeBodyCase::kChunked) {
    reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The body goes out in 100000-byte chunks, and the last chunk holds the rest. For (24 << 20) +
    // 77 = 25165901 bytes that is 251 full chunks and one chunk of 65901 bytes.
    for (size_t at = 0; at < sent; at += 100000) {
      size_t n = std::min<size_t>(100000, sent - at);
      char size_line[32];
      // Chunk sizes are written in hex, so 100000 goes out as "186a0".
      snprintf(size_line, sizeof size_line, "%zx\r\n", n);
      reply += size_line + body.substr(at, n) + "\r\n";
    }
    reply += "0\r\n\r\n";
  } else if (c.framing == LargeBodyCase::kLength) {
    // Content-Length always states the full size even when fewer bytes follow. That mismatch is
    // what makes the client report the aborted connection.
    reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.size) + "\r\n\r\n" +
            body.substr(0, sent);
  } else {
    // HTTP/1.0 with no length means the body ends only when the handler returns.
    reply = "HTTP/1.0 200 OK\r\n\r\n" + body;
  }
  LoopbackServer server([&reply](Connection& connection) {
    connection.ReadHttpRequest();
    connection.Write(reply);
  });
  HINTERNET session = OpenDirect();
  // The baseline is taken after the reply string and the session already exist, so neither counts
  // toward the growth measured below.
  size_t heap_before = HeapInUse();
  HINTERNET url = InternetOpenUrlA(session, server.url("/large").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr) << GetLastError();
  // The reader waits, so that the server's bytes pile up on the socket
  // while the layer must not take them all.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string received;
  // Reserving the whole size at once means appends never reallocate. The received copy then adds
  // c.size to the heap in one step, which the final bound allows for.
  received.reserve(c.size);
  size_t held_most = 0;
  char piece[200];
  DWORD error = 0;
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(url, piece, sizeof piece, &read)) {
      error = GetLastError();
      break;
    }
    if (read == 0) break;
    // Reads return at most 200 bytes, so within each MiB received.size() lands at least once in
    // the first 200 bytes. This samples the heap about once per MiB, not on every read.
    if (received.size() % (1 << 20) < sizeof piece) {
      // The std::min keeps the unsigned subtraction from wrapping when the heap has shrunk below
      // its starting value. In that case the growth counts as 0.
      held_most = std::max(held_most, HeapInUse() - std::min(heap_before, HeapInUse()));
    }
    received.append(piece, read);
  }
  EXPECT_EQ(error, c.cut_at < c.size ? ERROR_INTERNET_CONNECTION_ABORTED : 0u);
  ASSERT_EQ(received.size(), sent);
  EXPECT_TRUE(received == body.substr(0, sent)) << "the bytes differ";
  // The received copy, reserved before, is not part of the growth.
  EXPECT_LT(held_most, c.size + (1u << 20)) << "held " << held_most - c.size << " bytes";
  InternetCloseHandle(session);
}

INSTANTIATE_TEST_SUITE_P(Bodies, LargeBodyTest, ::testing::ValuesIn(kLargeBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinInet, ConnectionFailuresHaveTheirNumbers) {
  HINTERNET session = OpenDirect();
  // The port comes from FreePort, and the expectation is that nothing accepts on it, so the
  // connect is refused.
  std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/";
  EXPECT_EQ(InternetOpenUrlA(session, refused.c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  // The .invalid top-level domain is reserved and does not resolve.
  EXPECT_EQ(InternetOpenUrlA(session, "http://no-such-host.invalid/", nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_NAME_NOT_RESOLVED);
  EXPECT_EQ(InternetOpenUrlA(session, "ftp://127.0.0.1/", nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  InternetCloseHandle(session);
}

TEST(WinInet, ReceiveTimeoutBoundsASilentServer) {
  // The server accepts the connection but sends nothing until the client closes, so only the
  // receive time-out can end the open.
  LoopbackServer server([](Connection& c) { c.WaitForClose(); });
  HINTERNET session = OpenDirect();
  DWORD timeout = 300;
  ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InternetOpenUrlA(session, server.url("/").c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  auto waited = std::chrono::steady_clock::now() - start;
  // 290 ms rather than 300 ms allows for small timer slack. The upper bound of 3 s shows the 300
  // ms setting, not some larger default, ended the wait.
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::seconds(3));
  InternetCloseHandle(session);
}

// The receive time-out bounds the wait within one read: the time the
// reader spends elsewhere between two reads (writing to disk, a dialog) is
// not charged to the network.
TEST(WinInet, ReceiveTimeoutCountsOnlyTheWaitInsideARead) {
  using std::chrono::milliseconds;
  // Timeline: the second read starts about 1.5 s in and the rest arrives at about 2.6 s, so the
  // read itself waits about 1.1 s, within 2 s. A clock counted from the first read would pass 2 s
  // and fail the read.
  const DWORD kTimeoutMs = 2000;
  const auto kReaderAway = milliseconds(1500);
  // After the first part; the second read has waited about 1.1 s by then.
  const auto kSecondPartAfter = milliseconds(2600);
  std::atomic<bool> done{false};
  LoopbackServer server([&](Connection& c) {
    c.ReadHttpRequest();
    // Content-Length 12 is "first" (5 bytes) plus " second" (7 bytes).
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nfirst");
    auto until = std::chrono::steady_clock::now() + kSecondPartAfter;
    while (!done && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    c.Write(" second");
  });
  HINTERNET session = OpenDirect();
  DWORD timeout = kTimeoutMs;
  ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  HINTERNET url = InternetOpenUrlA(session, server.url("/").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr) << GetLastError();
  char part[20];
  DWORD read = 0;
  // The read asks for only 5 bytes, exactly "first", so nothing of the second part can already be
  // buffered.
  ASSERT_TRUE(InternetReadFile(url, part, 5, &read)) << GetLastError();
  EXPECT_EQ(std::string(part, read), "first");
  std::this_thread::sleep_for(kReaderAway);
  std::string rest;
  DWORD error = 0;
  EXPECT_TRUE(ReadAll(url, &rest, &error)) << "error " << error;
  EXPECT_EQ(rest, " second");
  done = true;
  InternetCloseHandle(session);
}

// Closing a URL handle and its session ends the connection at once, also
// when another thread read from it last and then makes no call for a while.
TEST(WinInet, CloseEndsTheConnectionWhateverOtherThreadsDid) {
  // peer_closed becomes true only when WaitForClose returns in the server, that is, once the
  // client side has ended the connection.
  std::atomic<bool> peer_closed{false};
  LoopbackServer server([&](Connection& c) {
    c.ReadHttpRequest();
    // Only "some" of the promised 1000 bytes is sent, so the body never ends on its own. Only
    // closing the handles can end the connection.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome");
    c.WaitForClose();
    peer_closed = true;
  });
  HINTERNET session = OpenDirect();
  HINTERNET url = InternetOpenUrlA(session, server.url("/").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr) << GetLastError();

  // The reader stays alive, idle, until the end of the test.
  std::atomic<bool> has_read{false}, finish{false};
  std::thread reader([&] {
    char part[4];
    DWORD read = 0;
    // The first read can return the four bytes of "some". The result is not checked, because the
    // test only needs a read made on this other thread.
    InternetReadFile(url, part, sizeof part, &read);
    has_read = true;
    while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!has_read) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(InternetCloseHandle(url));
  EXPECT_TRUE(InternetCloseHandle(session));
  // The server gets up to 300 × 10 ms = 3 s to see the close before the expectation below fails.
  for (int i = 0; i < 300 && !peer_closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(peer_closed) << "the connection outlived its handles";
  // The reader is released only after the checks, so it stays alive and idle for the whole time
  // the close must work.
  finish = true;
  reader.join();
}

// The send time-out bounds a body that stops going out (a server that reads
// nothing), where the receive time-out alone would wait much longer.
TEST(WinInet, SendTimeoutBoundsAStalledBody) {
  std::atomic<bool> done{false};
  // The handler never reads from the connection, so once the socket buffers fill the upload cannot
  // go on. It gives up after 5 s, or earlier once done is set.
  LoopbackServer server([&done](Connection&) {
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  HINTERNET session = OpenDirect();
  // The receive time-out is set to 60 s so that only the 300 ms send time-out can end the send
  // within the test.
  DWORD send_timeout = 300, receive_timeout = 60000;
  ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_SEND_TIMEOUT, &send_timeout, sizeof send_timeout));
  ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_timeout,
                                 sizeof receive_timeout));
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "POST", "/upload", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(request, nullptr);
  // Far more than the socket buffers on both ends hold.
  std::string body(32 << 20, 'b');
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, &body[0], static_cast<DWORD>(body.size())));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  done = true;
  InternetCloseHandle(session);
}

// Every libcurl option the layer sets is checked: one that libcurl refuses
// (here a user agent over its 8 MB limit for strings) fails the request
// before anything is sent, instead of sending it without.
TEST(WinInet, AnOptionLibcurlRefusesFailsTheRequest) {
  LoopbackServer server([](Connection& c) {
    c.ReadHttpRequest();
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  // 9000000 bytes is over the 8 MB limit the comment above names.
  std::string agent(9000000, 'a');
  HINTERNET session = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  EXPECT_EQ(InternetOpenUrlA(session, server.url("/").c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INTERNAL_ERROR);
  // No connection reached the server, so the request failed before anything went out.
  EXPECT_EQ(server.connections(), 0);
  InternetCloseHandle(session);
}

TEST(WinInet, RequestGoesOutAsOpenedAndAnswersItsQueries) {
  // The handler captures the server itself by reference so it can record each request it reads.
  LoopbackServer real([&real](Connection& c) {
    real.Record(c.ReadHttpRequest());
    c.Write("HTTP/1.1 404 Not Here\r\nContent-Length: 2\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\nno");
  });
  HINTERNET session = OpenDirect();
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", real.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  LPCSTR accept[] = {"text/plain", "*/*", nullptr};
  HINTERNET request = HttpOpenRequestA(connection, "POST", "/form?q=1", nullptr, "http://ref/",
                                       accept, INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(request, nullptr);
  DWORD length = 10;
  char small[10];
  // The request has not been sent yet, so there is no response to query and the handle is in the
  // wrong state.
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, small, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const char body[] = "k=v";
  // A header length of (DWORD)-1 means the header string is read up to its terminator. The body is
  // exactly 3 bytes.
  ASSERT_TRUE(HttpSendRequestA(request, "X-Extra: 1\r\n", static_cast<DWORD>(-1),
                               const_cast<char*>(body), 3));

  ASSERT_EQ(real.requests().size(), 1u);
  const std::string sent = real.requests()[0];
  // rfind with position 0 returns 0 only when the request starts with this request line.
  EXPECT_EQ(sent.rfind("POST /form?q=1 HTTP/1.1\r\n", 0), 0u) << sent;
  for (const char* line : {"User-Agent: test agent\r\n", "Accept: text/plain, */*\r\n",
                           "Referer: http://ref/\r\n", "X-Extra: 1\r\n"}) {
    EXPECT_NE(sent.find(line), std::string::npos) << line << " in " << sent;
  }
  // The body is sent after the headers, so it forms the last 3 bytes of what the server recorded.
  EXPECT_EQ(sent.substr(sent.size() - 3), "k=v");

  DWORD code = 0;
  length = sizeof code;
  // With HTTP_QUERY_FLAG_NUMBER the answer is a DWORD, and length is set to sizeof(DWORD).
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length, nullptr));
  EXPECT_EQ(code, 404u);
  EXPECT_EQ(length, sizeof code);
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_TEXT), "Not Here");
  EXPECT_EQ(QueryText(request, HTTP_QUERY_VERSION), "HTTP/1.1");
  EXPECT_EQ(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF),
            "HTTP/1.1 404 Not Here\r\nContent-Length: 2\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
  // index starts at 0 and each call moves it to the next Set-Cookie header. After a=1 and b=2, the
  // third call finds no header left.
  DWORD index = 0;
  char cookie[20];
  for (const char* expected : {"a=1", "b=2"}) {
    length = sizeof cookie;
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_SET_COOKIE, cookie, &length, &index));
    EXPECT_STREQ(cookie, expected);
  }
  length = sizeof cookie;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_SET_COOKIE, cookie, &length, &index));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

  // Too small: the needed size counts the terminator; the buffer is untouched.
  length = 8;
  memcpy(small, "unchanged", 10);
  // "Not Here" has 8 characters, so 8 bytes fall one short of the 9 needed with the terminator.
  // With 9 the call succeeds and reports 8, the length without the terminator.
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, small, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 9u);
  EXPECT_STREQ(small, "unchanged");
  length = 9;
  EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, small, &length, nullptr));
  EXPECT_EQ(length, 8u);
  InternetCloseHandle(session);
}

// The URL and connection handles are both opened on one session. Closing that session must
// invalidate both of them, and a second close of it must fail.
TEST(WinInet, HandlesAreCheckedAndGoWithTheirSession) {
  LoopbackServer real([](Connection& c) {
    c.ReadHttpRequest();
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  HINTERNET session = OpenDirect();
  HINTERNET url = InternetOpenUrlA(session, real.url("/").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", real.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  // HttpOpenRequestA needs a connection handle, so a session handle is refused by type.
  EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);

  ASSERT_TRUE(InternetCloseHandle(session));
  char buffer[10];
  DWORD read = 0;
  EXPECT_FALSE(InternetReadFile(url, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(InternetCloseHandle(session));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // This value was not returned by any call, so it is not a handle and closing it fails.
  EXPECT_FALSE(InternetCloseHandle(reinterpret_cast<HINTERNET>(0x1234)));
  DWORD value = 1;
  EXPECT_FALSE(InternetSetOptionA(url, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Options are read back from where they are kept: a time-out from the
// handle (inherited by handles opened on it later, never passed upwards),
// server credentials from the connection (on a session handle: the
// session's), proxy credentials from the session, whatever handle set them.
enum class Level { kSession, kConnection, kRequest };

// One placement check: set an option on one handle level and query it on another. The case can
// choose to set it before or after the connection and request handles are opened.
struct OptionCase {
  const char* name;
  DWORD option;
  Level set_on;
  bool set_before_opening;  // set on the session before the other handles exist
  const char* text;         // null for a number option
  DWORD number;
  Level query_on;
  // "30000" in the cases below is the value a handle reports when the set time-out did not reach
  // it.
  const char* expected;     // the text, or the number in decimal
};

// The three time-out cases cover the three ways a setting can move: set on the session before the
// others are opened, set on the request, and set on the session after the connection exists. Only
// the first one reaches the queried handle.
const OptionCase kOptionCases[] = {
    {"TimeOutInheritedByLaterHandles", INTERNET_OPTION_CONNECT_TIMEOUT, Level::kSession, true,
     nullptr, 1234, Level::kRequest, "1234"},
    {"TimeOutNotPassedUpwards", INTERNET_OPTION_RECEIVE_TIMEOUT, Level::kRequest, false, nullptr,
     777, Level::kConnection, "30000"},
    {"TimeOutNotPassedToOpenHandles", INTERNET_OPTION_SEND_TIMEOUT, Level::kSession, false,
     nullptr, 5, Level::kConnection, "30000"},
    {"ServerPasswordOnTheConnection", INTERNET_OPTION_PASSWORD, Level::kRequest, false, "pw", 0,
     Level::kConnection, "pw"},
    {"ServerUserOnASessionIsTheSessions", INTERNET_OPTION_USERNAME, Level::kSession, false, "bob",
     0, Level::kSession, "bob"},
    {"ProxyUserOnTheSession", INTERNET_OPTION_PROXY_USERNAME, Level::kRequest, false, "alice", 0,
     Level::kSession, "alice"},
    {"ProxyPasswordReachesEveryHandle", INTERNET_OPTION_PROXY_PASSWORD, Level::kConnection, false,
     "s3cret", 0, Level::kRequest, "s3cret"},
    {"UserAgentOnTheSession", INTERNET_OPTION_USER_AGENT, Level::kRequest, false, "agent/2", 0,
     Level::kSession, "agent/2"},
};

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

// The buffer starts zeroed, so the memcpy reads defined bytes even when fewer than four were
// written. A number answer must be exactly sizeof(DWORD) long, or "<length>" is returned.
std::string QueryOption(HINTERNET handle, DWORD option, bool text) {
  char buffer[100] = {};
  DWORD length = sizeof buffer;
  if (!InternetQueryOptionA(handle, option, buffer, &length)) {
    return "<error " + std::to_string(GetLastError()) + ">";
  }
  if (text) return std::string(buffer, length);
  DWORD number;
  memcpy(&number, buffer, sizeof number);
  return length == sizeof number ? std::to_string(number) : "<length>";
}

TEST_P(OptionTest, IsReadBackFromWhereItIsKept) {
  const OptionCase& c = GetParam();
  // The array is indexed by the numeric value of Level, so the enum order (session, connection,
  // request) must match the order of opening.
  HINTERNET handles[3] = {OpenDirect(), nullptr, nullptr};
  ASSERT_NE(handles[0], nullptr);
  auto set = [&] {
    HINTERNET on = handles[static_cast<int>(c.set_on)];
    DWORD number = c.number;
    return c.text != nullptr
               ? InternetSetOptionA(on, c.option, const_cast<char*>(c.text), strlen(c.text))
               : InternetSetOptionA(on, c.option, &number, sizeof number);
  };
  if (c.set_before_opening) {
    ASSERT_TRUE(set());
  }
  // No request is sent on these handles. The test only sets and queries options, so port 1 is only
  // stored.
  handles[1] = InternetConnectA(handles[0], "127.0.0.1", 1, nullptr, nullptr,
                                INTERNET_SERVICE_HTTP, 0, 0);
  handles[2] = HttpOpenRequestA(handles[1], "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(handles[2], nullptr);
  if (!c.set_before_opening) {
    ASSERT_TRUE(set());
  }
  EXPECT_EQ(QueryOption(handles[static_cast<int>(c.query_on)], c.option, c.text != nullptr),
            c.expected);
  InternetCloseHandle(handles[0]);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Session options are read when a request is sent: a user agent set after
// the connection was opened goes out with its request.
TEST(WinInet, SessionOptionSetLaterReachesTheWire) {
  LoopbackServer real([&real](Connection& c) {
    real.Record(c.ReadHttpRequest());
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  HINTERNET session = OpenDirect();
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", real.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  // The user agent is set through the connection handle, yet the case above shows it is kept on
  // the session. The request opened afterwards must still send it.
  ASSERT_TRUE(InternetSetOptionA(connection, INTERNET_OPTION_USER_AGENT,
                                 const_cast<char*>("agent/2"), 7));
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  ASSERT_EQ(real.requests().size(), 1u);
  EXPECT_NE(real.requests()[0].find("\r\nUser-Agent: agent/2\r\n"), std::string::npos)
      << real.requests()[0];
  InternetCloseHandle(session);
}

TEST(WinInet, QueryOptionSizesAndRefusals) {
  HINTERNET session = OpenDirect();
  ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_PROXY_USERNAME,
                                 const_cast<char*>("alice"), 5));
  // Too small: the size needed, terminator included; nothing written.
  char text[5] = {'x', 'x', 'x', 'x', 'x'};
  DWORD length = sizeof text;
  EXPECT_FALSE(InternetQueryOptionA(session, INTERNET_OPTION_PROXY_USERNAME, text, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(std::string(text, sizeof text), "xxxxx");
  DWORD number = 0;
  length = 2;
  // A number option needs 4 bytes, so 2 fails and length comes back as sizeof(DWORD).
  EXPECT_FALSE(InternetQueryOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &number, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof(DWORD));

  length = sizeof number;
  // The layer must refuse this option number as invalid.
  EXPECT_FALSE(InternetQueryOptionA(session, 0xBEEF, &number, &length));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  length = sizeof text;
  EXPECT_FALSE(InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY_USERNAME, text, &length));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  ASSERT_TRUE(InternetCloseHandle(session));
  length = sizeof number;
  EXPECT_FALSE(InternetQueryOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &number, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Proxies: the origin server sees tinyproxy's "Via" header only when the
// request went through it.
class WinInetProxy : public ::testing::Test {
 protected:
  // libcurl takes no_proxy and NO_PROXY from the environment, and an entry there can send loopback
  // requests around the proxy. Clearing both keeps the route decided only by each session's
  // settings.
  void SetUp() override {
    ASSERT_TRUE(proxy_.ok()) << "tinyproxy did not start (scripts/bootstrap installs it)";
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
  }

  // The status code of a GET on `session`, or the error as a negative number.
  long Fetch(HINTERNET session) {
    // On a failed open, the error comes back negated so it cannot be mistaken for a status code.
    // If the status query fails, code stays 0.
    HINTERNET url = InternetOpenUrlA(session, origin_.url("/o").c_str(), nullptr, 0, 0, 0);
    if (url == nullptr) return -static_cast<long>(GetLastError());
    DWORD code = 0;
    DWORD length = sizeof code;
    HttpQueryInfoA(url, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length, nullptr);
    return code;
  }
  // Only the latest request recorded at the origin is checked. When the origin has received
  // nothing, the result is false.
  bool LastWentThroughProxy() {
    auto requests = origin_.requests();
    return !requests.empty() && requests.back().find("\r\nVia: ") != std::string::npos;
  }

  // Members are built in declaration order, so dir_ exists before proxy_ uses its path. origin_
  // captures this to record requests on itself.
  testsupport::TempDir dir_;
  testsupport::Tinyproxy proxy_{dir_.path(), "alice", "s3cret"};
  LoopbackServer origin_{[this](Connection& c) {
    origin_.Record(c.ReadHttpRequest());
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  }};
};

TEST_F(WinInetProxy, CredentialsReachTheProxyAndStayWithTheSession) {
  // No credentials are set yet, so tinyproxy answers 407 itself and the origin records nothing.
  HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, proxy_.address().c_str(), nullptr, 0);
  HINTERNET url = InternetOpenUrlA(session, origin_.url("/o").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(QueryText(url, HTTP_QUERY_STATUS_CODE), "407");
  EXPECT_TRUE(origin_.requests().empty());
  // Set on the refused handle, as a dialog handler would; the session keeps them.
  ASSERT_TRUE(InternetSetOptionA(url, INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>("alice"), 5));
  ASSERT_TRUE(InternetSetOptionA(url, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>("s3cret"), 6));
  // Fetch opens a new URL handle on the session. Its 200 shows the credentials set on the refused
  // handle were kept by the session.
  EXPECT_EQ(Fetch(session), 200);
  EXPECT_TRUE(LastWentThroughProxy());
  ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>("wrong"), 5));
  // tinyproxy turns down wrong credentials with 401 rather than 407.
  EXPECT_EQ(Fetch(session), 401);
  InternetCloseHandle(session);
}

// Proxy credentials belong to the session and are read when a request is
// sent: set on one refused request, they reach the other requests of the
// connection, opened before or after.
TEST_F(WinInetProxy, CredentialsReachEveryRequestOfTheConnection) {
  HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, proxy_.address().c_str(), nullptr, 0);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", origin_.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  auto open = [&] { return HttpOpenRequestA(connection, "GET", "/o", nullptr, nullptr, nullptr, 0, 0); };
  // opened_before exists before any credentials are set. opened_after is opened once they are set,
  // so both orders are covered.
  HINTERNET refused = open();
  HINTERNET opened_before = open();
  ASSERT_TRUE(HttpSendRequestA(refused, nullptr, 0, nullptr, 0));
  EXPECT_EQ(QueryText(refused, HTTP_QUERY_STATUS_CODE), "407");
  ASSERT_TRUE(InternetSetOptionA(refused, INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>("alice"), 5));
  ASSERT_TRUE(InternetSetOptionA(refused, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>("s3cret"), 6));
  HINTERNET opened_after = open();
  for (HINTERNET request : {refused, opened_before, opened_after}) {
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), "200");
    EXPECT_TRUE(LastWentThroughProxy());
  }
  // The refused request stopped at the proxy, so the three successful sends are the only requests
  // the origin received.
  EXPECT_EQ(origin_.requests().size(), 3u);
  InternetCloseHandle(session);
}

TEST_F(WinInetProxy, AccessTypeChoosesTheRoute) {
  // Only the "http=" entry points at tinyproxy. The https entry names port 1, so an http fetch can
  // succeed through the proxy only if it picks the entry for its own scheme.
  std::string with_scheme = "https=127.0.0.1:1 http=" + proxy_.address();
  struct Route {
    DWORD access_type;
    std::string proxy;
    const char* bypass;
    const char* environment;  // http_proxy, or null for none
    bool through_proxy;
  } routes[] = {
      {INTERNET_OPEN_TYPE_PROXY, proxy_.address(), nullptr, nullptr, true},
      {INTERNET_OPEN_TYPE_PROXY, with_scheme, "", nullptr, true},
      {INTERNET_OPEN_TYPE_PROXY, proxy_.address(), "example.org;127.0.0.*", nullptr, false},
      {INTERNET_OPEN_TYPE_DIRECT, "", nullptr, "set", false},
      {INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, "set", true},
      {INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY, "", nullptr, "set", true},
      {INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, nullptr, false},
  };
  // The environment proxy URL carries the credentials itself, because preconfig sessions name no
  // proxy of their own.
  std::string environment_proxy = "http://alice:s3cret@" + proxy_.address();
  for (const Route& route : routes) {
    SCOPED_TRACE(std::to_string(route.access_type) + " " + route.proxy + " bypass " +
                 (route.bypass ? route.bypass : "-") + (route.environment ? " env" : ""));
    if (route.environment) {
      setenv("http_proxy", environment_proxy.c_str(), 1);
    } else {
      unsetenv("http_proxy");
    }
    HINTERNET session = InternetOpenA("a", route.access_type,
                                      route.proxy.empty() ? nullptr : route.proxy.c_str(), route.bypass, 0);
    ASSERT_NE(session, nullptr);
    const char user[] = "alice", password[] = "s3cret";
    // The credentials are set on every session, and the return values are not checked. Routes that
    // go direct simply do not use them.
    InternetSetOptionA(session, INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>(user), 5);
    InternetSetOptionA(session, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>(password), 6);
    EXPECT_EQ(Fetch(session), 200);
    EXPECT_EQ(LastWentThroughProxy(), route.through_proxy);
    InternetCloseHandle(session);
  }
  unsetenv("http_proxy");
}

DWORD WINAPI RecordingDialog(HWND owner, HINTERNET request, DWORD error, DWORD flags, LPVOID*,
                             LPVOID user) {
  // user carries the std::string registered alongside the handler. The owner, request, error and
  // flags are written into it as decimal numbers separated by spaces.
  auto* seen = static_cast<std::string*>(user);
  *seen = std::to_string(reinterpret_cast<uintptr_t>(owner)) + " " +
          std::to_string(reinterpret_cast<uintptr_t>(request)) + " " + std::to_string(error) + " " +
          std::to_string(flags);
  // InternetErrorDlg passes this return value back to its caller, which the test checks.
  return ERROR_INTERNET_FORCE_RETRY;
}

TEST(WinInet, ErrorDialogIsTheHostsHandler) {
  // With no handler registered, the dialog call returns ERROR_CANCELLED.
  EXPECT_EQ(InternetErrorDlg(GetDesktopWindow(), nullptr, ERROR_INTERNET_INCORRECT_PASSWORD, 7, nullptr),
            ERROR_CANCELLED);
  std::string seen;
  SetInternetErrorDlgHandler(&RecordingDialog, &seen);
  EXPECT_EQ(InternetErrorDlg(GetDesktopWindow(), nullptr, 12014, 7, nullptr), ERROR_INTERNET_FORCE_RETRY);
  // A null request handle is recorded as "0" by RecordingDialog.
  EXPECT_EQ(seen, std::to_string(reinterpret_cast<uintptr_t>(GetDesktopWindow())) + " 0 12014 7");
  // This value was not returned by any call, so the call fails with ERROR_INVALID_HANDLE even
  // though a handler is set.
  EXPECT_EQ(InternetErrorDlg(nullptr, reinterpret_cast<HINTERNET>(0x99), 12014, 7, nullptr),
            ERROR_INVALID_HANDLE);
  // Clearing the handler restores the default ERROR_CANCELLED answer for any later test.
  SetInternetErrorDlgHandler(nullptr, nullptr);
}

}  // namespace
