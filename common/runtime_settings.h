// The transport settings both service clients put on every runtime context.
#ifndef COMMON_RUNTIME_SETTINGS_H_
#define COMMON_RUNTIME_SETTINGS_H_

struct soap;

namespace common {

inline constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Win32)";
inline constexpr char kSentLog[] = "SENT.log";
inline constexpr char kReceivedLog[] = "RECV.log";
inline constexpr char kTraceLog[] = "TEST.log";

// Time-outs in seconds; 0 waits without limit.
struct ClientSettings {
  int connect_timeout = 0;
  int send_timeout = 0;
  int receive_timeout = 0;
};

// Applies to a fresh context: the time-outs; the "User-Agent" value above in
// place of the runtime's; every byte sent appended to SENT.log and every
// byte received to RECV.log, passwords masked; and TEST.log for Trace().
// The logs are created in the current directory on first use and closed
// with the context. Returns 0, or the runtime's status when it fails.
int ApplyRuntimeSettings(struct soap* context, const ClientSettings& settings);

// Appends one line to TEST.log of the context (printf format).
void Trace(struct soap* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace common

#endif  // COMMON_RUNTIME_SETTINGS_H_
