// Keeps SIGPIPE, whose default action ends the process, away from the host
// while a call writes to a connection that its service may already have
// closed. Plain sockets are written with MSG_NOSIGNAL; OpenSSL writes its
// socket with write(), which has no such flag, so a TLS connection is
// guarded from its opening to its close: SIGPIPE is blocked in the calling
// thread, and a SIGPIPE that the writes raised meanwhile is taken before the
// thread's own mask comes back. The write itself fails with EPIPE and ends
// the call as any lost connection does. Windows raises no such signal.
#ifndef COMMON_SIGPIPE_GUARD_H_
#define COMMON_SIGPIPE_GUARD_H_

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#endif

namespace common {

class SigpipeGuard {
 public:
#ifdef _WIN32
  void Block() {}
  void Restore() {}
#else
  // On the thread that makes the call; a second Block() before Restore()
  // changes nothing.
  void Block() {
    if (blocked_) return;
    sigset_t pipe = PipeSet();
    if (pthread_sigmask(SIG_BLOCK, &pipe, &previous_) != 0) return;
    blocked_ = true;
    // A SIGPIPE that the host itself holds pending is not ours to take.
    pending_before_ = false;
    sigset_t pending;
    if (sigismember(&previous_, SIGPIPE) == 1 && sigpending(&pending) == 0) {
      pending_before_ = sigismember(&pending, SIGPIPE) == 1;
    }
  }

  // On the same thread, once the connection is closed.
  void Restore() {
    if (!blocked_) return;
    int error = errno;  // the caller's, as the connection's close left it
    sigset_t pipe = PipeSet();
    if (!pending_before_) {
      const struct timespec now = {0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    blocked_ = false;
    errno = error;
  }

 private:
  static sigset_t PipeSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
  }

  bool blocked_ = false;
  bool pending_before_ = false;
  sigset_t previous_;
#endif
};

}  // namespace common

#endif  // COMMON_SIGPIPE_GUARD_H_
