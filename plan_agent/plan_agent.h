// PlanAgent: the client of the subscription-management service.
//
// Both functions send a subscription record, write the answer into the
// caller's integers and buffers, put a report text into the message buffer
// and return the SOAP status of their last call (0: it succeeded at the SOAP
// level, whatever the service answered; otherwise one of the
// PLANAGENT_SOAP_ statuses below, or an HTTP status code).
#ifndef PLAN_AGENT_PLAN_AGENT_H_
#define PLAN_AGENT_PLAN_AGENT_H_

// On Windows the module definition file exports the functions, under their
// undecorated names, and every one is __cdecl whatever the host's default.
#if defined(_WIN32)
#define PLAN_AGENT_EXPORT
#define PLAN_AGENT_CALL __cdecl
#else
#define PLAN_AGENT_EXPORT __attribute__((visibility("default")))
#define PLAN_AGENT_CALL
#endif

// SOAP statuses both functions return and names in its report ("SOAP problem:
// 20 : SOAP_TCP_ERROR"). A reply whose HTTP status is neither 2xx, 400 nor 500
// ends the call with that HTTP status number itself (404, 503, ...), which has
// no name here.
#define PLANAGENT_SOAP_ERR (-1)
#define PLANAGENT_SOAP_OK 0
#define PLANAGENT_SOAP_CLI_FAULT 1
#define PLANAGENT_SOAP_SVR_FAULT 2
#define PLANAGENT_SOAP_TAG_MISMATCH 3
#define PLANAGENT_SOAP_TYPE 4
#define PLANAGENT_SOAP_SYNTAX_ERROR 5
#define PLANAGENT_SOAP_NO_TAG 6
#define PLANAGENT_SOAP_IOB 7
#define PLANAGENT_SOAP_MUSTUNDERSTAND 8
#define PLANAGENT_SOAP_NAMESPACE 9
#define PLANAGENT_SOAP_TAG_END 10
#define PLANAGENT_SOAP_FATAL_ERROR 11
#define PLANAGENT_SOAP_FAULT 12
#define PLANAGENT_SOAP_NO_METHOD 13
#define PLANAGENT_SOAP_GET_METHOD 14
#define PLANAGENT_SOAP_EOM 15
#define PLANAGENT_SOAP_NULL 16
#define PLANAGENT_SOAP_MULTI_ID 17
#define PLANAGENT_SOAP_MISSING_ID 18
#define PLANAGENT_SOAP_HREF 19
#define PLANAGENT_SOAP_TCP_ERROR 20
#define PLANAGENT_SOAP_HTTP_ERROR 21
#define PLANAGENT_SOAP_SSL_ERROR 22
#define PLANAGENT_SOAP_ZLIB_ERROR 23
#define PLANAGENT_SOAP_DIME_ERROR 24
#define PLANAGENT_SOAP_DIME_HREF 25
#define PLANAGENT_SOAP_DIME_MISMATCH 26
#define PLANAGENT_SOAP_DIME_END 27
#define PLANAGENT_SOAP_MIME_ERROR 28
#define PLANAGENT_SOAP_VERSIONMISMATCH 29
#define PLANAGENT_SOAP_PLUGIN_ERROR 30
#define PLANAGENT_SOAP_DATAENCODINGUNKNOWN 31
#define PLANAGENT_SOAP_REQUIRED 32
#define PLANAGENT_SOAP_PROHIBITED 33
#define PLANAGENT_SOAP_OCCURS 34
#define PLANAGENT_SOAP_LENGTH 35

// Service status values the functions act on (*service_status); the service
// may answer others, which are passed on as they are.
#define PLANAGENT_STATUS_READ_BACK 21            // after an update: a read-back follows
#define PLANAGENT_STATUS_READ_BACK_NEGATIVE (-21) // the same, read back as for 21
#define PLANAGENT_STATUS_SUBSCRIPTION 22          // the read carries a subscription record

#ifdef __cplusplus
extern "C" {
#endif

// Registers or changes a subscription; on service status 21 or -21 reads it
// back, and on read-back status 22 fills *subscription_id,
// *subscription_type, `description` and `expiration` (each copied whole, or
// left empty when it does not fit). The message buffer is zero-filled and
// receives at most message_capacity - 1 characters.
PLAN_AGENT_EXPORT int PLAN_AGENT_CALL UpdateSubscriptionInfo(
    const char* user_email, const char* user_password, const char* subscription_key,
    const char* platform_type, int product_id, const char* device_unique_identifier,
    int* subscription_id, char* expiration, unsigned int expiration_capacity,
    int* subscription_type, char* description, unsigned int description_capacity,
    int* service_status, char* message, int message_capacity);

// Reads a subscription. The buffers are appended to; none ever holds more
// than its capacity - 1 characters.
PLAN_AGENT_EXPORT int PLAN_AGENT_CALL GetSubscriptionInfo(
    const char* user_email, const char* user_password, const char* subscription_key,
    char* platform_type, int platform_type_capacity, int* product_id,
    char* device_unique_identifier, int device_unique_identifier_capacity,
    int* subscription_id, char* expiration, int expiration_capacity, int* subscription_type,
    char* description, int description_capacity, int* service_status, char* message,
    int message_capacity);

#ifdef __cplusplus
}
#endif

#endif  // PLAN_AGENT_PLAN_AGENT_H_
