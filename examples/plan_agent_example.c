/* A host registering a subscription with the subscription-management
 * service through PlanAgent and reading it back.
 *
 * Run it in a folder whose WebServices.ini points at the service:
 *
 *   [SubscriptionServices]
 *   address=http://HOST:PORT/KelmUserServices/SubscriptionMngt
 *
 * PlanAgent appends its traffic to SENT.log, RECV.log and TEST.log there.
 * Every result is checked; the exit status is 0 when all of them were as
 * expected.
 *
 * Build (Linux, installed package):
 *   cc plan_agent_example.c $(pkg-config --cflags --libs hostlibs-planagent)
 * Build (Windows, MinGW, from the zip's folder):
 *   gcc -I include plan_agent_example.c -L lib -lPlanAgent
 */
#include <stdio.h>
#include <string.h>

#include <plan_agent/plan_agent.h>

static int failures = 0;

static void Check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

static const char kEmail[] = "ada@example.org";
static const char kPassword[] = "correct horse";
static const char kKey[] = "KEY-2040-0001";

/* UpdateSubscriptionInfo: the service's verdict is in service_status; the
 * return value says only whether the exchange itself worked. */
static int Register(int* subscription_id) {
  char expiration[32];
  char description[128];
  char message[1024];
  int subscription_type = 0;
  int service_status = 0;
  *subscription_id = 0; /* sent to the service; a new subscription has none yet */
  int result = UpdateSubscriptionInfo(kEmail, kPassword, kKey, "Win32", 7, "DEVICE-42",
                                      subscription_id, expiration, sizeof expiration,
                                      &subscription_type, description, sizeof description,
                                      &service_status, message, sizeof message);
  printf("UpdateSubscriptionInfo: %d, service status %d\n%s\n", result, service_status, message);
  Check(result == PLANAGENT_SOAP_OK, "UpdateSubscriptionInfo reached the service");
  /* A new or changed subscription (21 or -21) is read back at once; the
   * read-back's status 22 carries the record into the outputs. */
  Check(service_status == PLANAGENT_STATUS_SUBSCRIPTION,
        "the update was read back with its subscription record");
  Check(*subscription_id != 0, "the service gave the subscription an identifier");
  return result;
}

/* What GetSubscriptionInfo fills in. */
struct Subscription {
  char platform[32];
  char device[64];
  char expiration[32];
  char description[128];
  int product_id;
  int subscription_id;
  int subscription_type;
  int service_status;
};

/* GetSubscriptionInfo appends to its buffers, so each starts empty. */
static int Read(const char* password, struct Subscription* s) {
  char message[2048] = "";
  memset(s, 0, sizeof *s);
  int result = GetSubscriptionInfo(kEmail, password, kKey, s->platform, sizeof s->platform,
                                   &s->product_id, s->device, sizeof s->device,
                                   &s->subscription_id, s->expiration, sizeof s->expiration,
                                   &s->subscription_type, s->description, sizeof s->description,
                                   &s->service_status, message, sizeof message);
  printf("GetSubscriptionInfo: %d\n%s\n", result, message);
  return result;
}

static void ReadBack(int subscription_id) {
  struct Subscription s;
  Check(Read(kPassword, &s) == PLANAGENT_SOAP_OK, "GetSubscriptionInfo reached the service");
  Check(s.service_status == PLANAGENT_STATUS_SUBSCRIPTION, "the subscription was found");
  Check(s.subscription_id == subscription_id, "it has the identifier the update gave");
  Check(strcmp(s.platform, "Win32") == 0 && strcmp(s.device, "DEVICE-42") == 0 &&
            s.product_id == 7,
        "platform, device and product are the ones registered");
}

/* With the wrong password the exchange works, but the service refuses. */
static void ReadWithWrongPassword(void) {
  struct Subscription s;
  Check(Read("wrong password", &s) == PLANAGENT_SOAP_OK &&
            s.service_status != PLANAGENT_STATUS_SUBSCRIPTION,
        "the service refuses the wrong password");
}

int main(void) {
  int subscription_id = 0;
  if (Register(&subscription_id) == PLANAGENT_SOAP_OK) {
    ReadBack(subscription_id);
    ReadWithWrongPassword();
  } else {
    /* "SOAP problem: 20 : SOAP_TCP_ERROR" and the like are in the message:
     * no service at the address in WebServices.ini. */
    printf("is the service at the address in WebServices.ini running?\n");
  }
  printf("%s\n", failures == 0 ? "plan_agent_example: all checks passed"
                               : "plan_agent_example: some checks FAILED");
  return failures == 0 ? 0 : 1;
}
