// The few socket calls that differ between POSIX and Winsock, for
// testsupport and the tests that script a connection themselves.
#ifndef TESTSUPPORT_SOCKET_H_
#define TESTSUPPORT_SOCKET_H_

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "testsupport/testsupport.h"

namespace testsupport {

#ifdef _WIN32
using socklen_t = int;
constexpr int kShutBoth = SD_BOTH;
constexpr int kShutWrite = SD_SEND;
constexpr int kSendFlags = 0;
inline SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }
inline void CloseSocket(Socket s) { closesocket(Native(s)); }
inline int PollSockets(pollfd* fds, int count, int timeout_ms) {
  return WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}
#else
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kShutWrite = SHUT_WR;
constexpr int kSendFlags = MSG_NOSIGNAL;
inline int Native(Socket s) { return static_cast<int>(s); }
inline void CloseSocket(Socket s) { close(Native(s)); }
inline int PollSockets(pollfd* fds, int count, int timeout_ms) {
  return poll(fds, static_cast<nfds_t>(count), timeout_ms);
}
#endif

// Makes closing `s` reset the connection (RST) rather than end it.
inline void ResetOnClose(Socket s) {
  linger abort = {1, 0};
  setsockopt(Native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}

// A TCP socket, or -1; on Windows the first call starts Winsock.
Socket NewTcpSocket();
inline bool IsSocket(Socket s) { return s != -1; }

}  // namespace testsupport

#endif  // TESTSUPPORT_SOCKET_H_
