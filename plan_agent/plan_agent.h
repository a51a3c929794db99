// PlanAgent: the client of the subscription-management service.
//
// Both functions send a subscription record, write the answer into the
// caller's integers and buffers, put a report text into the message buffer
// and return the SOAP status of their last call (0: it succeeded at the SOAP
// level, whatever the service answered; otherwise the status of the table
// in the frame's status_text.h, or an HTTP status code).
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
