// The transport settings both service clients put on every runtime context.
#ifndef COMMON_RUNTIME_SETTINGS_H_
#define COMMON_RUNTIME_SETTINGS_H_

#include <string>

#include "base/user_agent.h"

struct soap;

namespace common {

using base::kUserAgent;
inline constexpr char kSentLog[] = "SENT.log";
inline constexpr char kReceivedLog[] = "RECV.log";
inline constexpr char kTraceLog[] = "TEST.log";

// Bounds on what one reply may cost, whatever the service sends. The
// replies of both contracts are a few KB and nest six elements deep. The
// runtime counts the depth of the elements it reads into records (content
// it skips is walked without recursion).
inline constexpr unsigned long kDefaultMaxReplyBytes = 1024 * 1024;
inline constexpr int kDefaultMaxCallSeconds = 120;
inline constexpr unsigned kMaxReplyDepth = 64;
// More attributes than this on one element end the reply: the runtime's
// attribute and namespace lists cost time quadratic in their length.
inline constexpr int kMaxAttributesPerElement = 256;

// Time-outs in seconds; 0 waits without limit (but never past the call's
// total time).
struct ClientSettings {
  int connect_timeout = 0;
  int send_timeout = 0;
  int receive_timeout = 0;
  // The whole exchange of one call: connect, send and receive.
  int max_call_seconds = kDefaultMaxCallSeconds;
  // The whole reply, HTTP header included.
  unsigned long max_reply_bytes = kDefaultMaxReplyBytes;
  // For https:// endpoints: a PEM file of roots trusted besides the
  // platform's ("": none).
  char ca_file[260] = "";
};

// Applies to a fresh context: the time-outs and bounds; the "User-Agent"
// value above in place of the runtime's; for an https:// endpoint, TLS with
// the service verified (common/tls_client.h); the requests and reply
// handling of a runtime built without compression (no "Accept-Encoding"
// header, a compressed reply refused before it is inflated); each request
// appended to SENT.log and each reply to RECV.log, whole and passwords
// masked, never more of a reply than its bound; and TEST.log for Trace().
// Each message is one append, kept whole however many calls run at once;
// the logs are in the current directory. On a context that
// ReadyForReuse() passed, it puts `settings` in place of the last ones.
// Returns 0, or the runtime's status when it fails.
int ApplyRuntimeSettings(struct soap* context, const ClientSettings& settings);

// In place of soap_end(), after soap_destroy(), on a context set up above:
// releases the call's data, closes any connection still open, logs the
// request of a call that got no reply and stops reading a received reply.
// True when the context then stands as a fresh one does between calls, fit
// for ApplyRuntimeSettings() and another call; otherwise soap_end() and
// soap_free() are still due.
bool ReadyForReuse(struct soap* context);

// Starts the clock of one call and clears the note of the last one.
void StartCall(struct soap* context);

// Receives the whole reply to the request just sent, from the connection
// (or the stream the caller set as the context's input) until the reply is
// complete, the connection ends, or a bound of the call stops it; appends it
// to RECV.log; and makes the context read it from the start, until
// EndReply().
void ReceiveReply(struct soap* context);
// Makes the context read the received reply again from its start. False
// when there is none, or a bound cut it.
bool ReadReplyAgain(struct soap* context);
// The context reads from its own input again.
void EndReply(struct soap* context);

// Why the last call stopped reading, when one of the bounds above ended it
// ("" otherwise): the runtime's status alone does not tell.
std::string LimitNote(struct soap* context);

// Appends one line to TEST.log of the context (printf format).
void Trace(struct soap* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace common

#endif  // COMMON_RUNTIME_SETTINGS_H_
