#include "common/status_text.h"

#include "stdsoap2.h"

namespace common {

namespace {

// Names by number, from -1.
const char* const kStatusNames[] = {
    "SOAP_ERR",         "SOAP_OK",           "SOAP_CLI_FAULT",     "SOAP_SVR_FAULT",
    "SOAP_TAG_MISMATCH", "SOAP_TYPE",        "SOAP_SYNTAX_ERROR",  "SOAP_NO_TAG",
    "SOAP_IOB",         "SOAP_MUSTUNDERSTAND", "SOAP_NAMESPACE",   "SOAP_TAG_END",
    "SOAP_FATAL_ERROR", "SOAP_FAULT",        "SOAP_NO_METHOD",     "SOAP_GET_METHOD",
    "SOAP_EOM",         "SOAP_NULL",         "SOAP_MULTI_ID",      "SOAP_MISSING_ID",
    "SOAP_HREF",        "SOAP_TCP_ERROR",    "SOAP_HTTP_ERROR",    "SOAP_SSL_ERROR",
    "SOAP_ZLIB_ERROR",  "SOAP_DIME_ERROR",   "SOAP_DIME_HREF",     "SOAP_DIME_MISMATCH",
    "SOAP_DIME_END",    "SOAP_MIME_ERROR",   "SOAP_VERSIONMISMATCH", "SOAP_PLUGIN_ERROR",
    "SOAP_DATAENCODINGUNKNOWN", "SOAP_REQUIRED", "SOAP_PROHIBITED", "SOAP_OCCURS",
    "SOAP_LENGTH",
};
constexpr int kFirstStatus = -1;
constexpr int kStatusCount = sizeof kStatusNames / sizeof kStatusNames[0];
static_assert(kStatusCount == 37, "the exports know 37 status names");

#define STATUS(macro, status) {macro, #macro, status}

// Every status macro of the gSOAP 2.8 runtime. Most keep their name and only
// move in number; the rest map to the nearest status the exports know.
const RuntimeStatus kRuntimeStatuses[] = {
    STATUS(SOAP_EOF, -1),  // end of input, numbered as SOAP_ERR was
    STATUS(SOAP_ERR, -1),
    STATUS(SOAP_OK, 0),
    STATUS(SOAP_CLI_FAULT, 1),
    STATUS(SOAP_SVR_FAULT, 2),
    STATUS(SOAP_TAG_MISMATCH, 3),
    STATUS(SOAP_TYPE, 4),
    STATUS(SOAP_SYNTAX_ERROR, 5),
    STATUS(SOAP_NO_TAG, 6),
    STATUS(SOAP_IOB, 7),
    STATUS(SOAP_MUSTUNDERSTAND, 8),
    STATUS(SOAP_NAMESPACE, 9),
    STATUS(SOAP_USER_ERROR, -1),
    STATUS(SOAP_FATAL_ERROR, 11),
    STATUS(SOAP_FAULT, 12),
    STATUS(SOAP_NO_METHOD, 13),
    STATUS(SOAP_NO_DATA, 16),  // an empty body: SOAP_NULL
    STATUS(SOAP_GET_METHOD, 14),
    STATUS(SOAP_PUT_METHOD, 14),  // other unsupported HTTP methods: as GET
    STATUS(SOAP_PATCH_METHOD, 14),
    STATUS(SOAP_DEL_METHOD, 14),
    STATUS(SOAP_HTTP_METHOD, 14),
    STATUS(SOAP_EOM, 15),
    STATUS(SOAP_MOE, 15),  // memory overflow: as out of memory
    STATUS(SOAP_HDR, 21),  // bad HTTP header
    STATUS(SOAP_NULL, 16),
    STATUS(SOAP_DUPLICATE_ID, 17),  // formerly SOAP_MULTI_ID
    STATUS(SOAP_MISSING_ID, 18),
    STATUS(SOAP_HREF, 19),
    STATUS(SOAP_UDP_ERROR, 20),  // transport errors: as TCP
    STATUS(SOAP_TCP_ERROR, 20),
    STATUS(SOAP_HTTP_ERROR, 21),
    STATUS(SOAP_SSL_ERROR, 22),
    STATUS(SOAP_ZLIB_ERROR, 23),
    STATUS(SOAP_DIME_ERROR, 24),
    STATUS(SOAP_DIME_HREF, 25),
    STATUS(SOAP_DIME_MISMATCH, 26),
    STATUS(SOAP_DIME_END, 27),
    STATUS(SOAP_MIME_ERROR, 28),
    STATUS(SOAP_MIME_HREF, 28),
    STATUS(SOAP_MIME_END, 28),
    STATUS(SOAP_VERSIONMISMATCH, 29),
    STATUS(SOAP_PLUGIN_ERROR, 30),
    STATUS(SOAP_DATAENCODINGUNKNOWN, 31),
    STATUS(SOAP_REQUIRED, 32),
    STATUS(SOAP_PROHIBITED, 33),
    STATUS(SOAP_OCCURS, 34),
    STATUS(SOAP_LENGTH, 35),
    STATUS(SOAP_PATTERN, 35),      // value restrictions: as SOAP_LENGTH
    STATUS(SOAP_FD_EXCEEDED, 20),  // socket number too high: a transport error
    STATUS(SOAP_UTF_ERROR, 5),     // malformed UTF-8: a syntax error
    STATUS(SOAP_NTLM_ERROR, 21),
    STATUS(SOAP_LEVEL, 7),       // nesting too deep: as index out of bounds
    STATUS(SOAP_FIXED, 33),      // a fixed value differs: as prohibited
    STATUS(SOAP_EMPTY, 16),      // empty where content is required: as SOAP_NULL
    STATUS(SOAP_END_TAG, 10),    // formerly SOAP_TAG_END
};

#undef STATUS

}  // namespace

const char* StatusName(int status) {
  int index = status - kFirstStatus;
  if (index < 0 || index >= kStatusCount) return nullptr;
  return kStatusNames[index];
}

int AppendStatusText(std::string& text, int status) {
  const char* name = StatusName(status);
  text = text + std::to_string(status) + " : " + (name ? name : "");
  return 0;
}

void AppendSoapProblem(std::string& text, int status) {
  text += "SOAP problem: ";
  AppendStatusText(text, status);
}

const RuntimeStatus* RuntimeStatusTable(size_t* count) {
  *count = sizeof kRuntimeStatuses / sizeof kRuntimeStatuses[0];
  return kRuntimeStatuses;
}

int TranslateRuntimeStatus(int runtime_status) {
  for (const RuntimeStatus& entry : kRuntimeStatuses) {
    if (entry.runtime == runtime_status) return entry.status;
  }
  return runtime_status;
}

}  // namespace common
