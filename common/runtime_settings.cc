#include "common/runtime_settings.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "common/password_mask.h"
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

// One of the context's logs: opened in the current directory on first use
// and closed, so flushed, with the context. The buffer is ours so that
// opening costs no query of the file for a buffer size.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // The open file, or null when it cannot be opened.
  FILE* Get(const char* name, const char* mode) {
    if (file_ == nullptr) {
      file_ = std::fopen(name, mode);
      if (file_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    }
    return file_;
  }

 private:
  FILE* file_ = nullptr;
  char buffer_[BUFSIZ];
};

// Per-context state, owned by the context through the plugin list.
struct FrameData {
  int (*fsend)(struct soap*, const char*, size_t) = nullptr;
  size_t (*frecv)(struct soap*, char*, size_t) = nullptr;
  int (*fposthdr)(struct soap*, const char*, const char*) = nullptr;
  int (*fparse)(struct soap*) = nullptr;
  ClientSettings settings;
  // The current call: its end, the reply bytes passed on so far, and why a
  // bound ended it.
  Clock::time_point deadline;
  unsigned long reply_bytes = 0;
  bool stopped = false;
  AttributeCounter attributes;
  std::string note;
  // The reply as passed on, and a stream over it while it is read again.
  std::string reply;
  std::unique_ptr<std::istringstream> replay;
  LogFile sent;
  LogFile received;
  LogFile trace;
  PasswordMask sent_mask;
  PasswordMask received_mask;
  std::string scratch;
};

FrameData* DataOf(struct soap* context) {
  return static_cast<FrameData*>(soap_lookup_plugin(context, kPluginId));
}

void AppendToLog(LogFile* log, const char* name, const char* data, size_t size) {
  FILE* file = log->Get(name, "ab");
  // Buffered; the context's end closes and so flushes the file.
  if (file != nullptr) std::fwrite(data, 1, size, file);
}

void LogTraffic(FrameData* data, bool sent, const char* bytes, size_t size) {
  data->scratch.clear();
  (sent ? data->sent_mask : data->received_mask).Filter(bytes, size, &data->scratch);
  AppendToLog(sent ? &data->sent : &data->received, sent ? kSentLog : kReceivedLog,
              data->scratch.data(), data->scratch.size());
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
  LogTraffic(data, true, bytes, size);
  int result = data->fsend(context, bytes, size);
  if (result != SOAP_OK && RemainingMs(data) <= 0) NoteTimeUp(data);
  return result;
}

// Passes on at most the reply's bound, and nothing after a start tag with
// too many attributes; what is passed on is what RECV.log gets.
size_t ReceiveAndLog(struct soap* context, char* buffer, size_t size) {
  FrameData* data = DataOf(context);
  if (data->replay != nullptr) return data->frecv(context, buffer, size);
  if (data->stopped) return 0;
  long long remaining = RemainingMs(data);
  if (remaining <= 0) {
    NoteTimeUp(data);
    return 0;
  }
  context->recv_timeout = BoundedTimeout(data->settings.receive_timeout, remaining);
  size_t n = data->frecv(context, buffer, size);
  if (n == 0) {
    if (RemainingMs(data) <= 0) NoteTimeUp(data);
    return 0;
  }
  unsigned long room = data->settings.max_reply_bytes - data->reply_bytes;
  if (n > room) {
    n = room;
    data->stopped = true;
    data->note = "the reply is larger than " + std::to_string(data->settings.max_reply_bytes) +
                 " bytes";
  }
  size_t fine = data->attributes.Scan(buffer, n, kMaxAttributesPerElement);
  if (fine < n) {
    n = fine;
    data->stopped = true;
    data->note = "an element of the reply carries more than " +
                 std::to_string(kMaxAttributesPerElement) + " attributes";
  }
  data->reply_bytes += n;
  data->reply.append(buffer, n);
  LogTraffic(data, false, buffer, n);
  return n;
}

// The runtime turns any failure to read a reply into its HTTP status when
// that is not 0, so a 200 reply that is no SOAP would end as "200" and a 400
// or 500 reply that is a normal response would end as 400 or 500. Replies
// with those statuses are read as SOAP like any other: once the head is
// read, their number is dropped. Other statuses still end the call with
// their own number.
int ParseHttpHead(struct soap* context) {
  FrameData* data = DataOf(context);
  int result = data->fparse(context);
  int status = context->status;
  if (result == SOAP_OK && ((status >= 200 && status <= 299) || status == 400 || status == 500)) {
    context->status = 0;
  }
  return result;
}

int PostHeader(struct soap* context, const char* key, const char* value) {
  FrameData* data = DataOf(context);
  if (key != nullptr && value != nullptr && strcasecmp(key, "User-Agent") == 0) value = kUserAgent;
  return data->fposthdr(context, key, value);
}

void DeleteFrameData(struct soap*, struct soap_plugin* plugin) {
  delete static_cast<FrameData*>(plugin->data);  // closes the logs
}

// Contexts are never copied in the clients; refuse rather than share files.
int CopyFrameData(struct soap*, struct soap_plugin*, struct soap_plugin*) { return SOAP_PLUGIN_ERROR; }

int CreateFrameData(struct soap* context, struct soap_plugin* plugin, void* arg) {
  FrameData* data = new FrameData;
  data->fsend = context->fsend;
  data->frecv = context->frecv;
  data->fposthdr = context->fposthdr;
  data->fparse = context->fparse;
  data->settings = *static_cast<const ClientSettings*>(arg);
  data->deadline = Clock::now() + std::chrono::seconds(data->settings.max_call_seconds);
  plugin->id = kPluginId;
  plugin->data = data;
  plugin->fcopy = CopyFrameData;
  plugin->fdelete = DeleteFrameData;
  context->fsend = SendAndLog;
  context->frecv = ReceiveAndLog;
  context->fposthdr = PostHeader;
  context->fparse = ParseHttpHead;
  return SOAP_OK;
}

}  // namespace

int ApplyRuntimeSettings(struct soap* context, const ClientSettings& settings) {
  context->connect_timeout = settings.connect_timeout;
  context->send_timeout = settings.send_timeout;
  context->recv_timeout = settings.receive_timeout;
  context->recv_maxlength = settings.max_reply_bytes;
  context->maxlevel = kMaxReplyDepth;
  return soap_register_plugin_arg(context, CreateFrameData,
                                  const_cast<ClientSettings*>(&settings));
}

void StartCall(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr) return;
  data->deadline = Clock::now() + std::chrono::seconds(data->settings.max_call_seconds);
  data->reply_bytes = 0;
  data->reply.clear();
  data->stopped = false;
  data->attributes.Reset();
  data->note.clear();
  context->connect_timeout = BoundedTimeout(data->settings.connect_timeout, RemainingMs(data));
}

bool BeginReplay(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr || data->stopped || data->replay != nullptr) return false;
  data->replay.reset(new std::istringstream(data->reply));
  context->is = data->replay.get();
  return true;
}

void EndReplay(struct soap* context) {
  FrameData* data = DataOf(context);
  if (data == nullptr || data->replay == nullptr) return;
  context->is = nullptr;
  data->replay.reset();
}

std::string LimitNote(struct soap* context) {
  FrameData* data = DataOf(context);
  return data == nullptr ? std::string() : data->note;
}

void Trace(struct soap* context, const char* format, ...) {
  FrameData* data = DataOf(context);
  if (data == nullptr) return;
  FILE* trace = data->trace.Get(kTraceLog, "a");
  if (trace == nullptr) return;
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::fputs(stamp, trace);
  va_list args;
  va_start(args, format);
  std::vfprintf(trace, format, args);
  va_end(args);
  std::fputc('\n', trace);
}

}  // namespace common
