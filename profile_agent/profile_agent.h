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

#ifdef __cplusplus
extern "C" {
#endif

// Sends a changed account record with one e-mail address (marked default),
// one phone and one location; every string travels scrambled. Returns the
// SOAP status of the call (0: the service answered, whatever its verdict;
// otherwise the status of the table in the frame's status_text.h, or an
// HTTP status code). On 0, *service_status receives the service's status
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
