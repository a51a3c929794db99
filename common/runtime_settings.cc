#include "common/runtime_settings.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/password_mask.h"
#include "stdsoap2.h"

namespace common {

namespace {

const char kPluginId[] = "ServiceClientFrame";

// Per-context state, owned by the context through the plugin list.
struct FrameData {
  int (*fsend)(struct soap*, const char*, size_t) = nullptr;
  size_t (*frecv)(struct soap*, char*, size_t) = nullptr;
  int (*fposthdr)(struct soap*, const char*, const char*) = nullptr;
  FILE* sent = nullptr;
  FILE* received = nullptr;
  FILE* trace = nullptr;
  PasswordMask sent_mask;
  PasswordMask received_mask;
  std::string scratch;
};

FrameData* DataOf(struct soap* context) {
  return static_cast<FrameData*>(soap_lookup_plugin(context, kPluginId));
}

void AppendToLog(FILE** file, const char* name, const char* mode, const char* data, size_t size) {
  if (*file == nullptr) *file = std::fopen(name, mode);
  if (*file == nullptr) return;
  // Buffered; the context's end closes and so flushes the file.
  std::fwrite(data, 1, size, *file);
}

void LogTraffic(FrameData* data, bool sent, const char* bytes, size_t size) {
  data->scratch.clear();
  (sent ? data->sent_mask : data->received_mask).Filter(bytes, size, &data->scratch);
  AppendToLog(sent ? &data->sent : &data->received, sent ? kSentLog : kReceivedLog, "ab",
              data->scratch.data(), data->scratch.size());
}

int SendAndLog(struct soap* context, const char* bytes, size_t size) {
  FrameData* data = DataOf(context);
  LogTraffic(data, true, bytes, size);
  return data->fsend(context, bytes, size);
}

size_t ReceiveAndLog(struct soap* context, char* buffer, size_t size) {
  FrameData* data = DataOf(context);
  size_t n = data->frecv(context, buffer, size);
  if (n > 0) LogTraffic(data, false, buffer, n);
  return n;
}

int PostHeader(struct soap* context, const char* key, const char* value) {
  FrameData* data = DataOf(context);
  if (key != nullptr && value != nullptr && strcasecmp(key, "User-Agent") == 0) value = kUserAgent;
  return data->fposthdr(context, key, value);
}

void DeleteFrameData(struct soap*, struct soap_plugin* plugin) {
  FrameData* data = static_cast<FrameData*>(plugin->data);
  for (FILE* file : {data->sent, data->received, data->trace}) {
    if (file) std::fclose(file);
  }
  delete data;
}

// Contexts are never copied in the clients; refuse rather than share files.
int CopyFrameData(struct soap*, struct soap_plugin*, struct soap_plugin*) { return SOAP_PLUGIN_ERROR; }

int CreateFrameData(struct soap* context, struct soap_plugin* plugin, void*) {
  FrameData* data = new FrameData;
  data->fsend = context->fsend;
  data->frecv = context->frecv;
  data->fposthdr = context->fposthdr;
  plugin->id = kPluginId;
  plugin->data = data;
  plugin->fcopy = CopyFrameData;
  plugin->fdelete = DeleteFrameData;
  context->fsend = SendAndLog;
  context->frecv = ReceiveAndLog;
  context->fposthdr = PostHeader;
  return SOAP_OK;
}

}  // namespace

int ApplyRuntimeSettings(struct soap* context, const ClientSettings& settings) {
  context->connect_timeout = settings.connect_timeout;
  context->send_timeout = settings.send_timeout;
  context->recv_timeout = settings.receive_timeout;
  return soap_register_plugin_arg(context, CreateFrameData, nullptr);
}

void Trace(struct soap* context, const char* format, ...) {
  FrameData* data = DataOf(context);
  if (data == nullptr) return;
  if (data->trace == nullptr) data->trace = std::fopen(kTraceLog, "a");
  if (data->trace == nullptr) return;
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::fputs(stamp, data->trace);
  va_list args;
  va_start(args, format);
  std::vfprintf(data->trace, format, args);
  va_end(args);
  std::fputc('\n', data->trace);
}

}  // namespace common
