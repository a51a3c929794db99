// Any reply, however broken, is read without a crash, a leak or a read out
// of bounds, whatever reading rule it sets off (references in either order,
// local names, a second reading).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "ProfileSoapH.h"
#include "common/reply_reader.h"
#include "common/runtime_settings.h"
#include "profile_agent/account_namespaces.h"
#include "profile_agent/account_proxy.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The frame appends to RECV.log in the current folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "reply_fuzzer";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream reply(std::string(reinterpret_cast<const char*>(data), size));
  struct soap* context = soap_new();
  if (context == nullptr) return 0;
  soap_set_namespaces(context, profile_agent::kAccountNamespaces);
  if (common::ApplyRuntimeSettings(context, profile_agent::kProfileAgentSettings) == SOAP_OK) {
    common::StartCall(context);
    context->is = &reply;
    const common::ContractReaders contract = {ProfileSoap::soap_getelement,
                                              ProfileSoap::soap_ignore_element,
                                              ProfileSoap::soap_getindependent};
    ProfileSoap::ns1__UpdateUserInfoResponse response;
    if (common::ReceiveResponse(context, SOAP_OK, "ns1:UpdateUserInfoResponse", response,
                                ProfileSoap::soap_default_ns1__UpdateUserInfoResponse,
                                ProfileSoap::soap_in_ns1__UpdateUserInfoResponse,
                                contract) == SOAP_OK &&
        response.status != nullptr) {
      // What the export reads must be there whole.
      volatile size_t length = response.status->description.size();
      (void)length;
    }
    context->is = nullptr;
  }
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
  std::remove("RECV.log");
  return 0;
}
