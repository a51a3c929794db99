// InternetSetOptionA and InternetQueryOptionA over one table of the options
// the layer stores. A row names the option and the field that holds it; the
// field's type is the option's (a number or a text) and the state it lies in
// is its scope:
//   HandleOptions      the handle itself, passed on to handles opened on it
//                      later (a null handle: the defaults of new sessions);
//   ConnectionOptions  the handle's connection (on a session handle, the
//                      session's, for connections that have none);
//   SessionOptions     the handle's session, whatever handle it is set on.
// Connection and session options are read when a request is sent, so they
// reach every request, opened before or after.
#include <string.h>

#include <string>
#include <variant>

#include "base/secret.h"
#include "winapi/kernel.h"
#include "winapi/wininet.h"
#include "winapi/wininet_object.h"

namespace {

using winapi_internal::ConnectionOptions;
using winapi_internal::DefaultHandleOptions;
using winapi_internal::HandleOptions;
using winapi_internal::InternetObject;
using winapi_internal::Kind;
using winapi_internal::ObjectPtr;
using winapi_internal::options_mutex;
using winapi_internal::SessionOptions;

using OptionField = std::variant<DWORD HandleOptions::*, std::string ConnectionOptions::*,
                                 std::string SessionOptions::*>;

struct OptionRow {
  DWORD id;
  OptionField field;
};

const OptionRow kOptions[] = {
    {INTERNET_OPTION_CONNECT_TIMEOUT, &HandleOptions::connect_timeout_ms},
    {INTERNET_OPTION_SEND_TIMEOUT, &HandleOptions::send_timeout_ms},
    {INTERNET_OPTION_RECEIVE_TIMEOUT, &HandleOptions::receive_timeout_ms},
    {INTERNET_OPTION_USERNAME, &ConnectionOptions::user},
    {INTERNET_OPTION_PASSWORD, &ConnectionOptions::password},
    {INTERNET_OPTION_PROXY_USERNAME, &SessionOptions::proxy_user},
    {INTERNET_OPTION_PROXY_PASSWORD, &SessionOptions::proxy_password},
    {INTERNET_OPTION_USER_AGENT, &SessionOptions::agent},
};

const OptionRow* FindOption(DWORD id) {
  for (const OptionRow& row : kOptions) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool IsNumber(const OptionRow& row) {
  return std::holds_alternative<DWORD HandleOptions::*>(row.field);
}

// The object an option is set on or read from: any open handle, or none
// for a number option (the defaults of new sessions). Null with the last
// error set, or with *refused false for the defaults.
ObjectPtr Owner(HINTERNET handle, const OptionRow& row, bool* refused) {
  *refused = false;
  if (handle != nullptr) {
    ObjectPtr object = winapi_internal::FindObject(
        handle, {Kind::kSession, Kind::kConnection, Kind::kRequest, Kind::kUrl});
    *refused = object == nullptr;
    return object;
  }
  if (!IsNumber(row)) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    *refused = true;
  }
  return nullptr;
}

// Where the row's value lies for `object` (null: the defaults).
// REQUIRES: options_mutex held.
DWORD* NumberOf(const OptionRow& row, InternetObject* object) {
  HandleOptions& options = object != nullptr ? object->options : DefaultHandleOptions();
  return &(options.*std::get<DWORD HandleOptions::*>(row.field));
}

std::string* TextOf(const OptionRow& row, InternetObject& object) {
  if (auto* field = std::get_if<std::string ConnectionOptions::*>(&row.field)) {
    return &(object.server_options().**field);
  }
  return &(object.session().*std::get<std::string SessionOptions::*>(row.field));
}

}  // namespace

extern "C" {

BOOL WINAPI InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length) {
  const OptionRow* row = FindOption(option);
  if (row == nullptr) return Fail(ERROR_INTERNET_INVALID_OPTION);
  if (IsNumber(*row) && (buffer == nullptr || buffer_length < sizeof(DWORD))) {
    return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  }
  if (!IsNumber(*row) && buffer == nullptr && buffer_length > 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  bool refused;
  ObjectPtr object = Owner(handle, *row, &refused);
  if (refused) return FALSE;

  std::lock_guard<std::mutex> lock(options_mutex);
  if (IsNumber(*row)) {
    memcpy(NumberOf(*row, object.get()), buffer, sizeof(DWORD));
    return TRUE;
  }
  const char* text = static_cast<const char*>(buffer);
  std::string value = text ? std::string(text, strnlen(text, buffer_length)) : std::string();
  std::string* field = TextOf(*row, *object);
  base::WipeString(*field);
  field->swap(value);
  return TRUE;
}

BOOL WINAPI InternetQueryOptionA(HINTERNET handle, DWORD option, LPVOID buffer,
                                 LPDWORD buffer_length) {
  const OptionRow* row = FindOption(option);
  if (row == nullptr) return Fail(ERROR_INTERNET_INVALID_OPTION);
  if (buffer_length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  bool refused;
  ObjectPtr object = Owner(handle, *row, &refused);
  if (refused) return FALSE;

  std::lock_guard<std::mutex> lock(options_mutex);
  if (IsNumber(*row)) {
    if (buffer == nullptr || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(buffer, NumberOf(*row, object.get()), sizeof(DWORD));
    *buffer_length = sizeof(DWORD);
    return TRUE;
  }
  // Text: the needed size counts the terminator, the delivered length not.
  const std::string& value = *TextOf(*row, *object);
  if (buffer == nullptr || *buffer_length <= value.size()) {
    *buffer_length = static_cast<DWORD>(value.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  memcpy(buffer, value.c_str(), value.size() + 1);
  *buffer_length = static_cast<DWORD>(value.size());
  return TRUE;
}

}  // extern "C"
