// The per-call service proxy: owns one runtime context for the call, set up
// with the client's namespace table and the frame's transport settings, and
// ends the call with everything read through it. The context itself is kept
// for a later proxy of the same library when it can be. Each client derives
// its proxy and adds the service's three operations as virtual functions.
#ifndef COMMON_SERVICE_PROXY_H_
#define COMMON_SERVICE_PROXY_H_

#include <string>

#include "common/runtime_settings.h"
#include "common/status_text.h"

struct soap;
struct Namespace;

namespace common {

class ServiceProxy {
 public:
  // `endpoint` is borrowed and must outlive the proxy. The context is null
  // when the runtime cannot allocate one; every call then returns SOAP_EOM.
  ServiceProxy(const char* endpoint, const struct Namespace* namespaces,
               const ClientSettings& settings);
  virtual ~ServiceProxy();
  ServiceProxy(const ServiceProxy&) = delete;
  ServiceProxy& operator=(const ServiceProxy&) = delete;

  struct soap* context() const { return context_; }
  const char* endpoint() const { return endpoint_; }

  // text += "SOAP problem: " + the status text, and in parentheses which
  // bound of the frame ended the last call, when one did.
  void AppendProblem(std::string& text, int status) const;

 protected:
  // For proxies that bring their own context (null: none could be made).
  ServiceProxy(const char* endpoint, struct soap* context);

  // Runs one generated call stub, `stub(context)`, and returns its status in
  // the exports' numbering; SOAP_EOM without sending when there is no context.
  template <typename Stub>
  int Call(const char* operation, Stub stub) {
    if (context_ == nullptr) return kSoapEom;
    BeginCall(operation);
    return EndCall(operation, stub(context_));
  }

 private:
  void BeginCall(const char* operation);
  int EndCall(const char* operation, int runtime_status);

  const char* endpoint_;
  struct soap* context_;
  bool reusable_;  // set up here, so fit for the next proxy of this library
  std::string limit_note_;
};

}  // namespace common

#endif  // COMMON_SERVICE_PROXY_H_
