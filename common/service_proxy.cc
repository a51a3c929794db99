#include "common/service_proxy.h"

#include "stdsoap2.h"

namespace common {

ServiceProxy::ServiceProxy(const char* endpoint, const struct Namespace* namespaces,
                           const ClientSettings& settings)
    : endpoint_(endpoint), context_(soap_new()) {
  if (context_ == nullptr) return;
  // Always the client's own table: the runtime's default is shared by every
  // client in the process and holds nothing.
  soap_set_namespaces(context_, namespaces);
  if (ApplyRuntimeSettings(context_, settings) != SOAP_OK) {
    soap_free(context_);
    context_ = nullptr;
  }
}

ServiceProxy::ServiceProxy(const char* endpoint, struct soap* context)
    : endpoint_(endpoint), context_(context) {}

ServiceProxy::~ServiceProxy() {
  if (context_ == nullptr) return;
  soap_destroy(context_);  // deserialized class instances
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
