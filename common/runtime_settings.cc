#include "common/runtime_settings.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <istream>
#include <mutex>
#include <streambuf>
#include <string>

#include "common/append_file.h"
#include "common/password_mask.h"
#include "common/reply_framing.h"
#include "common/sigpipe_guard.h"
#include "common/tls_client.h"
#include "stdsoap2.h"

namespace common {

namespace {

const char kPluginId[] = "ServiceClientFrame";

using Clock = std::chrono::steady_clock;

// Counts the attributes of each start tag in a stream of XML, across reads.
// Comments, declarations and end tags are passed over; a '>' or '=' inside a
// quoted value does not count.
class AttributeCounter {
 public:
  void Reset() { *this = AttributeCounter(); }
  // The number of bytes of `data` that keep every start tag within `limit`
  // attributes: `size` when all do.
  size_t Scan(const char* data, size_t size, int limit) {
    for (size_t i = 0; i < size; ++i) {
      // Text, quoted values and the rest of end tags, comments and
      // declarations end at one character: skip to it.
      char until = state_ == kText ? '<' : state_ == kQuoted ? quote_ : state_ == kOther ? '>' : 0;
      if (until != 0) {
        const void* at = std::memchr(data + i, until, size - i);
        if (at == nullptr) return size;
        i = static_cast<size_t>(static_cast<const char*>(at) - data);
      }
      char c = data[i];
      switch (state_) {
        case kText:
          if (c == '<') state_ = kTagOpen;
          break;
        case kTagOpen:
          state_ = (c == '/' || c == '!' || c == '?') ? kOther : kInTag;
          attributes_ = 0;
          if (state_ == kOther) break;
          [[fallthrough]];
        case kInTag:
          if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = kQuoted;
          } else if (c == '=') {
            if (++attributes_ > limit) return i;
          } else if (c == '>') {
            state_ = kText;
          }
          break;
        case kQuoted:
          if (c == quote_) state_ = kInTag;
          break;
        case kOther:
          if (c == '>') state_ = kText;
          break;
      }
    }
    return size;
  }

 private:
  enum State { kText, kTagOpen, kInTag, kQuoted, kOther };
  State state_ = kText;
  char quote_ = 0;
  int attributes_ = 0;
};

// Reads a run of bytes in place, for the runtime's stream input.
class ByteRun : public std::streambuf {
 public:
  void Set(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

class ReplyStream : private ByteRun, public std::istream {
 public:
  ReplyStream() : std::istream(static_cast<ByteRun*>(this)) {}
  // Reads `bytes`, which must stay as they are while the stream is used.
  void Start(const std::string& bytes) {
    Set(bytes);
    clear();
  }
};

// Per-context state, owned by the context through the plugin list.
struct FrameData {
  int (*fsend)(struct soap*, const char*, size_t) = nullptr;
  int (*fposthdr)(struct soap*, const char*, const char*) = nullptr;
  int (*fparse)(struct soap*) = nullptr;
  int (*fparsehdr)(struct soap*, const char*, const char*) = nullptr;
  SOAP_SOCKET (*fopen)(struct soap*, const char*, const char*, int) = nullptr;
  int (*fclose)(struct soap*) = nullptr;
  int (*fshutdownsocket)(struct soap*, SOAP_SOCKET, int) = nullptr;
  ClientSettings settings;
  // Over a TLS connection, from its opening to its close.
  SigpipeGuard sigpipe;
  // The CA file the context's TLS context was made with.
  std::string tls_ca_file;
  // The current call: its end, and why a bound ended it.
  Clock::time_point deadline;
  bool stopped = false;
  AttributeCounter attributes;
  ReplyFraming framing;
  std::string note;
  // The request as sent, passwords masked, until it goes to SENT.log.
  std::string sent;
  PasswordMask sent_mask;
  // The whole reply as received, every reading's input.
  std::string reply;
  ReplyStream reading;
  std::istream* source = nullptr;  // what the context read from before
};

FrameData* DataOf(struct soap* context) {
  return static_cast<FrameData*>(soap_lookup_plugin(context, kPluginId));
}

// Each request, reply and trace line goes to its log in one append, which
// the system keeps whole: calls on any number of threads, of either client,
// write the same files. Each message goes to the log of the current
// directory of the moment; a log may be moved or removed between messages.
void AppendToLog(const char* log, const std::string& message) {
  AppendToFile(log, message.data(), message.size(), log == kTraceLog);
}

// The request goes to SENT.log once it is all out: when its reply is
// awaited, or when the call or the context ends without one.
void FlushSent(FrameData* data) {
  if (data->sent.empty()) return;
  AppendToLog(kSentLog, data->sent);
  data->sent.clear();
}

// Milliseconds left of the current call; 0 or less when it is over.
long long RemainingMs(const FrameData* data) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(data->deadline - Clock::now())
      .count();
}

// A time-out for the runtime that ends no later than the call: the
// configured seconds when they fit, otherwise what is left, in the runtime's
// negative-microseconds form.
int BoundedTimeout(int configured_seconds, long long remaining_ms) {
  if (configured_seconds > 0 && configured_seconds * 1000LL <= remaining_ms) {
    return configured_seconds;
  }
  return -static_cast<int>(std::max(remaining_ms, 1LL) * 1000);
}

void NoteTimeUp(FrameData* data) {
  data->note = "the call took longer than " + std::to_string(data->settings.max_call_seconds) + " s";
}

int SendAndLog(struct soap* context, const char* bytes, size_t size) {
  FrameData* data = DataOf(context);
  long long remaining = RemainingMs(data);
  if (remaining <= 0) {
    NoteTimeUp(data);
    return SOAP_EOF;
  }
  context->send_timeout = BoundedTimeout(data->settings.send_timeout, remaining);
  data->sent_mask.Filter(bytes, size, &data->sent);
  // A request goes out on a fresh connection, whose buffer takes it at once:
  // the runtime's wait for room before each send is left to what does not
  // fit. Its sockets never block here (a call always has a time-out), and
  // whatever send() does not take, the runtime sends, waiting within the
  // call's time and reporting the error of a lost connection.
  SOAP_SOCKET socket = soap_valid_socket(context->sendsk) ? context->sendsk : context->socket;
  if (soap_valid_socket(socket) && context->ssl == nullptr && context->os == nullptr) {
    const size_t kLargestSend = 1 << 30;
    long long sent = send(socket, bytes, static_cast<int>(std::min(size, kLargestSend)),
                          context->socket_flags);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<size_t>(sent);
    }
    if (size == 0) return SOAP_OK;
  }
  int result = data->fsend(context, bytes, size);
  if (result != SOAP_OK && RemainingMs(data) <= 0) NoteTimeUp(data);
  return result;
}

// The longest lines of an HTTP head the runtime reads: the status line into
// its message buffer, each header line (with its continuation lines) into
// one of SOAP_HDRLEN bytes, both ended by a NUL and with one byte to spare.
constexpr size_t kMaxStatusLine = sizeof(static_cast<struct soap*>(nullptr)->msgbuf) - 2;
constexpr size_t kMaxHeaderLine = SOAP_HDRLEN - 2;

void NoteLongLine(FrameData* data, size_t bound) {
  data->note =
      "a line of the reply's HTTP head is longer than " + std::to_string(bound) + " bytes";
}

// The runtime turns any failure to read a reply into its HTTP status when
// that is not 0, so a 200 reply that is no SOAP would end as "200" and a 400
// or 500 reply that is a normal response would end as 400 or 500. Replies
// with those statuses are read as SOAP like any other: once the head is
// read, their number is dropped. Other statuses still end the call with
// their own number.
//
// A head line longer than the runtime reads ends the call like a reply over
// its size bound, with SOAP_EOF and the bound named, rather than as the
// reply's status (a header line) or 414 (the status line).
int ParseHttpHead(struct soap* context) {
  FrameData* data = DataOf(context);
  int result = data->fparse(context);
  int status = context->status;
  bool long_status_line = result == 414 && status == 0 &&
                          data->framing.status_line() > kMaxStatusLine;
  bool long_header_line = result == SOAP_HDR &&
                          data->framing.longest_header_line() > kMaxHeaderLine;
  if (long_status_line || long_header_line) {
    NoteLongLine(data, long_status_line ? kMaxStatusLine : kMaxHeaderLine);
    context->status = 0;
    return context->error = SOAP_EOF;
  }
  if (result == SOAP_OK && ((status >= 200 && status <= 299) || status == 400 || status == 500)) {
    context->status = 0;
  }
  return result;
}

// The request's head as a runtime without compression writes it: the
// runtime, built with it, would offer to take a compressed reply.
int PostHeader(struct soap* context, const char* key, const char* value) {
  FrameData* data = DataOf(context);
  if (key != nullptr && value != nullptr && strcasecmp(key, "User-Agent") == 0) value = kUserAgent;
  if (key != nullptr && strcasecmp(key, "Accept-Encoding") == 0) return SOAP_OK;
  return data->fposthdr(context, key, value);
}

// A compressed reply, never asked for, is refused as a runtime without
// compression refuses it, before anything is inflated.
int ParseHttpHeader(struct soap* context, const char* key, const char* value) {
  FrameData* data = DataOf(context);
  if (key != nullptr && value != nullptr && strcasecmp(key, "Content-Encoding") == 0 &&
      (strcasecmp(value, "deflate") == 0 || strcasecmp(value, "gzip") == 0)) {
    return SOAP_ZLIB_ERROR;
  }
  return data->fparsehdr(context, key, value);
}

// Opens the connection of a call; for https:// a TLS connection whose
// handshake, within the call's time, verifies the service. Why a handshake
// failed goes into the call's note.
SOAP_SOCKET OpenConnection(struct soap* context, const char* endpoint, const char* host,
                           int port) {
  FrameData* data = DataOf(context);
  if (IsHttpsEndpoint(endpoint)) {
    long long remaining = RemainingMs(data);
    context->send_timeout = BoundedTimeout(data->settings.send_timeout, remaining);
    context->recv_timeout = BoundedTimeout(data->settings.receive_timeout, remaining);
    if (PrepareTls(context, host, data->settings.ca_file, &data->tls_ca_file, &data->note) !=
        SOAP_OK) {
      return SOAP_INVALID_SOCKET;
    }
  }
  if (IsHttpsEndpoint(endpoint)) data->sigpipe.Block();
  SOAP_SOCKET socket = data->fopen(context, endpoint, host, port);
  if (!soap_valid_socket(socket)) {
    data->sigpipe.Restore();
    if (RemainingMs(data) <= 0) {
      NoteTimeUp(data);
    } else if (context->error == SOAP_SSL_ERROR) {
      data->note = TlsFailureNote(context);
    }
  }
  return socket;
}

int CloseConnection(struct soap* context) {
  FrameData* data = DataOf(context);
  int result = data->fclose(context);
  data->sigpipe.Restore();
  return result;
}

// The runtime shuts a connection down both ways before it closes it; the
// close alone ends it the same way (the socket is the call's own), so that
// system call is saved. A shutdown of sending alone, as at the end of a TLS
// session, still happens.
int ShutDownSocket(struct soap* context, SOAP_SOCKET socket, int how) {
  if (how == SOAP_SHUT_RDWR) return 0;
  return DataOf(context)->fshutdownsocket(context, socket, how);
}

void DeleteFrameData(struct soap*, struct soap_plugin* plugin) {
  FrameData* data = static_cast<FrameData*>(plugin->data);
  FlushSent(data);
  delete data;
}

// Contexts are never copied in the clients; refuse rather than share files.
int CopyFrameData(struct soap*, struct soap_plugin*, struct soap_plugin*) { return SOAP_PLUGIN_ERROR; }

int CreateFrameData(struct soap* context, struct soap_plugin* plugin, void* arg) {
  FrameData* data = new FrameData;
  data->fsend = context->fsend;
  data->fposthdr = context->fposthdr;
  data->fparse = context->fparse;
  data->fparsehdr = context->fparsehdr;
  data->fopen = context->fopen;
  data->fclose = context->fclose;
  data->fshutdownsocket = context->fshutdownsocket;
  data->settings = *static_cast<const ClientSettings*>(arg);
  data->deadline = Clock::now() + std::chrono::seconds(data->settings.max_call_seconds);
  plugin->id = kPluginId;
  plugin->data = data;
  plugin->fcopy = CopyFrameData;
  plugin->fdelete = DeleteFrameData;
  context->fsend = SendAndLog;
  context->fposthdr = PostHeader;
  context->fparse = ParseHttpHead;
  context->fparsehdr = ParseHttpHeader;
  context->fopen = OpenConnection;
  context->fclose = CloseConnection;
  context->fshutdownsocket = ShutDownSocket;
  return SOAP_OK;
}

}  // namespace

int ApplyRuntimeSettings(struct soap* context, const ClientSettings& settings) {
  context->connect_timeout = settings.connect_timeout;
  context->send_timeout = settings.send_timeout;
  context->recv_timeout = settings.receive_timeout;
  context->recv_maxlength = settings.max_reply_bytes;
  context->maxlevel = kMaxReplyDepth;
  // The system sizes the socket buffers, and tunes them as a transfer goes:
  // the runtime's fixed 64 KB would cost two system calls per connection
  // and switch that tuning off.
  context->sndbuf = 0;
  context->rcvbuf = 0;
#ifdef MSG_NOSIGNAL
  // A service that closes the connection while the request is still going
  // out must fail the call, not end the host with SIGPIPE.
  context->socket_flags = MSG_NOSIGNAL;
#endif
  // Every request is a tree: each record of it is referred to once, so no
  // value is sent apart with an id. The runtime then need not track every
  // pointer it sends (nor scan its whole pointer table twice per message)
  // to find out; the bytes sent are the same. Replies are read as before.
  soap_set_omode(context, SOAP_XML_TREE);
  if (FrameData* data = DataOf(context)) {  // a context used before
    data->settings = settings;
    data->deadline = Clock::now() + std::chrono::seconds(settings.max_call_seconds);
    return SOAP_OK;
  }
  return soap_register_plugin_arg(context, CreateFrameData,
                                  const_cast<ClientSettings*>(&settings));
}

constexpr size_t kKeptReplyBuffer = 64 * 1024;

bool ReadyForReuse(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr) return false;
  // What soap_end() does, but for clearing the runtime's lookup tables: the
  // next call begins by clearing them again.
  soap_dealloc(context, nullptr);
  if (soap_valid_socket(context->socket)) {
    context->keep_alive = 0;
    soap_closesock(context);
  }
  FlushSent(data);
  EndReply(context);
  // A large reply's buffer is not kept for the next call.
  if (data->reply.capacity() > kKeptReplyBuffer) std::string().swap(data->reply);
  data->reply.clear();
  data->note.clear();
  return context->is == nullptr && context->os == nullptr;
}

void StartCall(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr) return;
  FlushSent(data);  // of a call that got no reply
  data->deadline = Clock::now() + std::chrono::seconds(data->settings.max_call_seconds);
  data->sent_mask = PasswordMask();
  data->note.clear();
  context->connect_timeout = BoundedTimeout(data->settings.connect_timeout, RemainingMs(data));
}

void ReceiveReply(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr) return;
  FlushSent(data);
  data->reply.clear();
  data->stopped = false;
  data->attributes.Reset();
  data->framing.Reset();
  // Pieces that start small (most replies are a few KB) and grow to what
  // the runtime reads at once; the last one may cross the bound, which
  // cuts it.
  const size_t kFirstPiece = 4096;
  const size_t kLargestPiece = sizeof context->buf;
  const unsigned long bound = data->settings.max_reply_bytes;
  while (!data->framing.Complete(data->reply)) {
    long long remaining = RemainingMs(data);
    if (remaining <= 0) {
      NoteTimeUp(data);
      break;
    }
    context->recv_timeout = BoundedTimeout(data->settings.receive_timeout, remaining);
    size_t before = data->reply.size();
    size_t piece = std::min(std::max(before, kFirstPiece), kLargestPiece);
    data->reply.resize(before + piece);
    // The runtime's own receive: the socket, or the stream a caller set.
    size_t n = context->frecv(context, &data->reply[before], piece);
    if (n > bound - before) {
      n = bound - before;
      data->stopped = true;
      data->note = "the reply is larger than " + std::to_string(bound) + " bytes";
    }
    size_t fine = data->attributes.Scan(&data->reply[before], n, kMaxAttributesPerElement);
    if (fine < n) {
      n = fine;
      data->stopped = true;
      data->note = "an element of the reply carries more than " +
                   std::to_string(kMaxAttributesPerElement) + " attributes";
    }
    data->reply.resize(before + n);
    if (data->stopped) break;
    if (n == 0) {
      if (RemainingMs(data) <= 0) NoteTimeUp(data);
      break;
    }
  }
  if (!data->reply.empty()) {
    std::string logged;
    logged.reserve(data->reply.size());
    PasswordMask mask;
    mask.Filter(data->reply.data(), data->reply.size(), &logged);
    AppendToLog(kReceivedLog, logged);
  }
  data->source = context->is;
  data->reading.Start(data->reply);
  context->is = &data->reading;
}

bool ReadReplyAgain(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr || data->stopped || context->is != &data->reading) return false;
  data->reading.Start(data->reply);
  return true;
}

void EndReply(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr || context->is != &data->reading) return;
  context->is = data->source;
}

std::string LimitNote(struct soap* context) {
  FrameData* data = DataOf(context);
  return data == nullptr ? std::string() : data->note;
}

namespace {

// "YYYY-MM-DD HH:MM:SS " of the local time of `now`, made once a second:
// a call traces twice within the same second, as a rule. Plain data, for
// the same reason as the contexts kept in service_proxy.cc.
std::mutex stamp_mutex;
std::time_t stamp_second = -1;  // guarded by stamp_mutex, as the two below
char stamp_text[32];
size_t stamp_size = 0;

std::string TraceStamp(std::time_t now) {
  std::lock_guard<std::mutex> lock(stamp_mutex);
  if (now != stamp_second) {
    std::tm local;
    localtime_r(&now, &local);
    stamp_size = std::strftime(stamp_text, sizeof stamp_text, "%Y-%m-%d %H:%M:%S ", &local);
    stamp_second = now;
  }
  return std::string(stamp_text, stamp_size);
}

}  // namespace

void Trace(struct soap* context, const char* format, ...) {
  if (DataOf(context) == nullptr) return;
  std::string line = TraceStamp(std::time(nullptr));
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char text[256];  // most lines fit; a longer one is formatted again in place
  int size = std::vsnprintf(text, sizeof text, format, args);
  if (size > 0 && static_cast<size_t>(size) < sizeof text) {
    line.append(text, static_cast<size_t>(size));
  } else if (size > 0) {
    size_t at = line.size();
    line.resize(at + size + 1);
    std::vsnprintf(&line[at], size + 1, format, again);
    line.pop_back();  // the NUL
  }
  va_end(again);
  va_end(args);
  line += '\n';
  AppendToLog(kTraceLog, line);
}

}  // namespace common
