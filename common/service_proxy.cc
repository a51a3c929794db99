#include "common/service_proxy.h"

#include <mutex>

#include "stdsoap2.h"

namespace common {

namespace {

// Contexts of calls that have ended, kept for the next calls of this
// library: making a context costs more than a small exchange (the runtime
// allocates it and clears its tables). A context comes back only in the
// state of a fresh one between calls: no connection, no temporary data, no
// request waiting for its log, and the settings of the frame on it. Each
// call takes one for itself, so calls on many threads never share one.
//
// Plain data with trivial destructors, so that a call that ends while the
// library's statics are being destroyed (at process exit) still finds it
// usable; the contexts are freed when the library is unloaded.
constexpr int kMostKept = 8;
std::mutex idle_mutex;
struct soap* idle[kMostKept];
int idle_count = 0;
bool idle_closed = false;  // after unloading began: nothing is kept

struct soap* TakeIdle() {
  std::lock_guard<std::mutex> lock(idle_mutex);
  return idle_count > 0 ? idle[--idle_count] : nullptr;
}

// False when enough are kept already; the caller frees it then.
bool KeepIdle(struct soap* context) {
  std::lock_guard<std::mutex> lock(idle_mutex);
  if (idle_closed || idle_count == kMostKept) return false;
  idle[idle_count++] = context;
  return true;
}

struct FreeIdleAtUnload {
  ~FreeIdleAtUnload() {
    // At process exit on Windows, a thread stopped anywhere may hold the
    // lock; nothing needs freeing then.
    std::unique_lock<std::mutex> lock(idle_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    idle_closed = true;
    while (idle_count > 0) soap_free(idle[--idle_count]);
  }
} free_idle_at_unload;

}  // namespace

ServiceProxy::ServiceProxy(const char* endpoint, const struct Namespace* namespaces,
                           const ClientSettings& settings)
    : endpoint_(endpoint), context_(TakeIdle()), reusable_(true) {
  if (context_ == nullptr) {
    // OpenSSL starts itself when a call first needs TLS: the runtime's own
    // start of it (a read of the system's random source) is kept out of
    // processes that make plain calls only.
    static std::once_flag tls_start_left_to_openssl;
    std::call_once(tls_start_left_to_openssl, soap_ssl_noinit);
    context_ = soap_new();
  }
  if (context_ == nullptr) return;
  // Always the client's own table: the runtime's default is shared by every
  // client in the process and holds nothing. Setting it also drops what the
  // last call learnt of the namespaces.
  soap_set_namespaces(context_, namespaces);
  if (ApplyRuntimeSettings(context_, settings) != SOAP_OK) {
    soap_free(context_);
    context_ = nullptr;
  }
}

ServiceProxy::ServiceProxy(const char* endpoint, struct soap* context)
    : endpoint_(endpoint), context_(context), reusable_(false) {}

ServiceProxy::~ServiceProxy() {
  if (context_ == nullptr) return;
  soap_destroy(context_);  // deserialized class instances
  if (reusable_ && ReadyForReuse(context_) && KeepIdle(context_)) return;
  soap_end(context_);      // temporary data
  soap_free(context_);     // closes sockets and logs, releases the context
}

void ServiceProxy::AppendProblem(std::string& text, int status) const {
  AppendSoapProblem(text, status);
  if (!limit_note_.empty()) text += " (" + limit_note_ + ")";
}

void ServiceProxy::BeginCall(const char* operation) {
  StartCall(context_);
  limit_note_.clear();
  Trace(context_, "%s: calling %s", operation, endpoint_ ? endpoint_ : "(default endpoint)");
}

int ServiceProxy::EndCall(const char* operation, int runtime_status) {
  int status = TranslateRuntimeStatus(runtime_status);
  if (status != kSoapOk) limit_note_ = LimitNote(context_);
  if (status == kSoapOk) {
    Trace(context_, "%s: done", operation);
  } else {
    std::string text;
    AppendStatusText(text, status);
    Trace(context_, "%s: failed with %s (runtime status %d)%s%s", operation, text.c_str(),
          runtime_status, limit_note_.empty() ? "" : ": ", limit_note_.c_str());
  }
  return status;
}

}  // namespace common
