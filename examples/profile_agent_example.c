/* A host sending a user's changed account record to the account-management
 * service through ProfileAgent: the account is stored, its password
 * changed, and the old password is then refused.
 *
 * Run it in a folder whose WebServices.ini points at the service:
 *
 *   [AccountServices]
 *   address=http://HOST:PORT/KelmUserServices/AccountMngt
 *
 * ProfileAgent appends its traffic to SENT.log, RECV.log and TEST.log there.
 * Every result is checked; the exit status is 0 when all of them were as
 * expected.
 *
 * Build (Linux, installed package):
 *   cc profile_agent_example.c $(pkg-config --cflags --libs hostlibs-profileagent)
 * Build (Windows, MinGW, from the zip's folder):
 *   gcc -I include profile_agent_example.c -L lib -lProfileAgent
 */
#include <stdio.h>
#include <string.h>

#include <profile_agent/profile_agent.h>

static int failures = 0;

static void Check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

static const char kEmail[] = "grace@example.org";

/* The result text is a trace of the scrambled request, 103 characters
 * plus twice the length of e-mail, both passwords, both names, postal code
 * and phone number, followed by the service's answer. The buffer receives
 * its first capacity - 10 characters; this one has room for the answer. */
enum { kTextCapacity = 1024 };

/* Sends the account record; returns the service's status value through
 * *service_status and the SOAP status as the result. */
static int SendAccount(const char* password, const char* new_password, int* service_status) {
  char text[kTextCapacity];
  int result = UpdateUserInfo(kEmail, password, new_password, "Grace", "Hopper", "10001", "US",
                              "New York", "1 Main Street", "NY", "home", "+1 555 0100",
                              "mobile", service_status, text, sizeof text);
  printf("UpdateUserInfo: %d, service status %d\n%s\n", result, *service_status, text);
  /* The answer part of the text repeats the service's status value. */
  char answer[64];
  snprintf(answer, sizeof answer, "UserInfoResponse.status=%d ", *service_status);
  if (result == PROFILEAGENT_SOAP_OK) {
    Check(strncmp(text, "Password: ", 10) == 0 && strstr(text, answer) != NULL,
          "the text holds the request trace and the service's answer");
  }
  return result;
}

int main(void) {
  int stored = -12345, changed = -12345, refused = -12345;
  Check(SendAccount("first password", "", &stored) == PROFILEAGENT_SOAP_OK,
        "the account record reached the service");
  Check(SendAccount("first password", "second password", &changed) == PROFILEAGENT_SOAP_OK,
        "the password change reached the service");
  /* The exchange works (PROFILEAGENT_SOAP_OK) while the service refuses:
   * its verdict is only in the status value. */
  Check(SendAccount("first password", "", &refused) == PROFILEAGENT_SOAP_OK,
        "the record with the old password reached the service");
  Check(refused != changed, "the service answers the old password differently");
  printf("%s\n", failures == 0 ? "profile_agent_example: all checks passed"
                               : "profile_agent_example: some checks FAILED");
  return failures == 0 ? 0 : 1;
}
