#include "common/service_proxy.h"

#include <mutex>
#include <vector>

#include "stdsoap2.h"

namespace common {

namespace {

// Contexts of calls that have ended, kept for the next calls of this
// library: making a context costs more than a small exchange (the runtime
// allocates it and clears its tables). A context comes back only in the
// state of a fresh one between calls: no connection, no temporary data, no
// request waiting for its log, and the settings of the frame on it. Each
// call takes one for itself, so calls on many threads never share one.
class IdleContexts {
 public:
  ~IdleContexts() {
    for (struct soap* context : idle_) soap_free(context);
  }

  struct soap* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return nullptr;
    struct soap* context = idle_.back();
    idle_.pop_back();
    return context;
  }

  // False when enough are kept already; the caller frees it then.
  bool Keep(struct soap* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() >= kMostKept) return false;
    idle_.push_back(context);
    return true;
  }

 private:
  static constexpr size_t kMostKept = 8;
  std::mutex mutex_;
  std::vector<struct soap*> idle_;
};

// Released when the library is unloaded.
IdleContexts& Idle() {
  static IdleContexts idle;
  return idle;
}

}  // namespace

ServiceProxy::ServiceProxy(const char* endpoint, const struct Namespace* namespaces,
                           const ClientSettings& settings)
    : endpoint_(endpoint), context_(Idle().Take()), reusable_(true) {
  if (context_ == nullptr) context_ = soap_new();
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
  if (reusable_ && ReadyForReuse(context_) && Idle().Keep(context_)) return;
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
