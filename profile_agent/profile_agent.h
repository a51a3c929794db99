// ProfileAgent: the client of the account-management service.
#ifndef PROFILE_AGENT_PROFILE_AGENT_H_
#define PROFILE_AGENT_PROFILE_AGENT_H_

// On Windows the module definition file exports the functions, under their
// undecorated names, and every one is __cdecl whatever the host's default.
#if defined(_WIN32)
#define PROFILE_AGENT_EXPORT
#define PROFILE_AGENT_CALL __cdecl
#else
#define PROFILE_AGENT_EXPORT __attribute__((visibility("default")))
#define PROFILE_AGENT_CALL
#endif

// SOAP statuses UpdateUserInfo returns and names in its report ("SOAP problem:
// 20 : SOAP_TCP_ERROR"). A reply whose HTTP status is neither 2xx, 400 nor 500
// ends the call with that HTTP status number itself (404, 503, ...), which has
// no name here.
#define PROFILEAGENT_SOAP_ERR (-1)
#define PROFILEAGENT_SOAP_OK 0
#define PROFILEAGENT_SOAP_CLI_FAULT 1
#define PROFILEAGENT_SOAP_SVR_FAULT 2
#define PROFILEAGENT_SOAP_TAG_MISMATCH 3
#define PROFILEAGENT_SOAP_TYPE 4
#define PROFILEAGENT_SOAP_SYNTAX_ERROR 5
#define PROFILEAGENT_SOAP_NO_TAG 6
#define PROFILEAGENT_SOAP_IOB 7
#define PROFILEAGENT_SOAP_MUSTUNDERSTAND 8
#define PROFILEAGENT_SOAP_NAMESPACE 9
#define PROFILEAGENT_SOAP_TAG_END 10
#define PROFILEAGENT_SOAP_FATAL_ERROR 11
#define PROFILEAGENT_SOAP_FAULT 12
#define PROFILEAGENT_SOAP_NO_METHOD 13
#define PROFILEAGENT_SOAP_GET_METHOD 14
#define PROFILEAGENT_SOAP_EOM 15
#define PROFILEAGENT_SOAP_NULL 16
#define PROFILEAGENT_SOAP_MULTI_ID 17
#define PROFILEAGENT_SOAP_MISSING_ID 18
#define PROFILEAGENT_SOAP_HREF 19
#define PROFILEAGENT_SOAP_TCP_ERROR 20
#define PROFILEAGENT_SOAP_HTTP_ERROR 21
#define PROFILEAGENT_SOAP_SSL_ERROR 22
#define PROFILEAGENT_SOAP_ZLIB_ERROR 23
#define PROFILEAGENT_SOAP_DIME_ERROR 24
#define PROFILEAGENT_SOAP_DIME_HREF 25
#define PROFILEAGENT_SOAP_DIME_MISMATCH 26
#define PROFILEAGENT_SOAP_DIME_END 27
#define PROFILEAGENT_SOAP_MIME_ERROR 28
#define PROFILEAGENT_SOAP_VERSIONMISMATCH 29
#define PROFILEAGENT_SOAP_PLUGIN_ERROR 30
#define PROFILEAGENT_SOAP_DATAENCODINGUNKNOWN 31
#define PROFILEAGENT_SOAP_REQUIRED 32
#define PROFILEAGENT_SOAP_PROHIBITED 33
#define PROFILEAGENT_SOAP_OCCURS 34
#define PROFILEAGENT_SOAP_LENGTH 35

#ifdef __cplusplus
extern "C" {
#endif

// Sends a changed account record with one e-mail address (marked default),
// one phone and one location; every string travels scrambled. Returns the
// SOAP status of the call (0: the service answered, whatever its verdict;
// otherwise one of the PROFILEAGENT_SOAP_ statuses above, or an HTTP
// status code). On 0, *service_status receives the service's status
// value; otherwise it is left alone. The text buffer is zero-filled over its
// whole capacity and receives the first capacity - 10 characters of the
// result text (nothing when the capacity is 10 or less).
PROFILE_AGENT_EXPORT int PROFILE_AGENT_CALL UpdateUserInfo(
    const char* email, const char* password, const char* new_password, const char* first_name,
    const char* last_name, const char* zip, const char* country, const char* city,
    const char* street, const char* state, const char* location_type, const char* phone,
    const char* phone_type, int* service_status, char* text, int capacity);

#ifdef __cplusplus
}
#endif

#endif  // PROFILE_AGENT_PROFILE_AGENT_H_
