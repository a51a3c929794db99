/* A small host of the installed libraries: it calls an export of each one
 * and checks what comes back. Run it in a scratch folder holding
 * blowfish.dat (the cipher reads it from the current folder), with the path
 * of a zip archive that holds payload.txt whose text is given as the second
 * argument. Exit status 0 when every check passed. */
#include <stdio.h>
#include <string.h>

#include <fetch_kit/fetch_kit.h>
#include <record_store/record_store.h>
#include <unzip/unzip_interface.h> /* C too: a host may load the unpacker itself */
#ifdef HOST_WITH_PLAN_AGENT
#include <plan_agent/plan_agent.h>
#endif
#ifdef HOST_WITH_PROFILE_AGENT
#include <profile_agent/profile_agent.h>
#endif

static int failures = 0;

/* The unpacker's records have their published sizes on a 32-bit host
 * (the build of this file fails otherwise). */
typedef char dcl_is_68_bytes[sizeof(void*) != 4 || sizeof(DCL) == 68 ? 1 : -1];
typedef char userfunctions_is_44_bytes[sizeof(void*) != 4 || sizeof(USERFUNCTIONS) == 44 ? 1 : -1];

static void Check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

static void CheckRecordStore(void) {
  static const char kRecord[] = "a record from the host";
  int handle = -1, reread = -1, length = -1;
  Check(CreatePDBFile("host.pdb", "HOST", "HostCheck", "DATA", &handle) == 0,
        "RecordStore CreatePDBFile");
  Check(AppendRecord(handle, kRecord, (int)sizeof kRecord) == 0, "RecordStore AppendRecord");
  Check(WritePDBFile(handle) == 0, "RecordStore WritePDBFile");
  Check(ClosePDBFile(handle) == 0, "RecordStore ClosePDBFile");
  /* Read back from the file through a new handle. */
  Check(OpenPDBFile("host.pdb", &reread) == 0 && ReadPDBFile(reread) == 0,
        "RecordStore OpenPDBFile, ReadPDBFile");
  const void* data = GetRecord(reread, 0, &length);
  Check(data != NULL && length == (int)sizeof kRecord && memcmp(data, kRecord, sizeof kRecord) == 0,
        "RecordStore GetRecord gives the record written");
  ClosePDBFile(reread);
}

static void CheckFetchKit(const char* archive, const char* payload_text) {
  static const char kKey[] = "Tr0ub4dor&3x";
  static const char kPlain[] = "a secret of the host";
  char cipher[16 * ((sizeof kPlain + 7) / 8) + 1];
  char plain[sizeof cipher / 2 + 9];
  int size = 0;
  Check(Encrypt(kKey, kPlain, &size, cipher) == 0 && size == (int)strlen(cipher) + 1,
        "FetchKit Encrypt");
  Check(strcmp(cipher, kPlain) != 0, "FetchKit Encrypt changes the text");
  Check(Decrypt(kKey, cipher, &size, plain) == 0 && strcmp(plain, kPlain) == 0,
        "FetchKit Decrypt gives the plain text back");

  /* ExtractFile unpacks through Norvunzip32, which FetchKit loads from its
   * own folder. */
  Check(ExtractFile(".", archive) == 0, "FetchKit ExtractFile (through Norvunzip32)");
  char text[256] = {0};
  FILE* unpacked = fopen("payload.txt", "rb");
  if (unpacked != NULL) {
    size_t n = fread(text, 1, sizeof text - 1, unpacked);
    text[n] = '\0';
    fclose(unpacked);
  }
  Check(strcmp(text, payload_text) == 0, "the unpacked payload.txt holds the archived text");
}

/* The SOAP clients read their endpoint from ./WebServices.ini; this one
 * points both at a loopback port where nobody listens, so each call must
 * end in the transport error (20) without a service answer. */
#if defined(HOST_WITH_PLAN_AGENT) || defined(HOST_WITH_PROFILE_AGENT)
static void WriteUnreachableEndpoints(void) {
  FILE* ini = fopen("WebServices.ini", "w");
  if (ini == NULL) return;
  fputs("[SubscriptionServices]\naddress=http://127.0.0.1:1/KelmUserServices/SubscriptionMngt\n"
        "[AccountServices]\naddress=http://127.0.0.1:1/KelmUserServices/AccountMngt\n",
        ini);
  fclose(ini);
}
#endif

#ifdef HOST_WITH_PLAN_AGENT
static void CheckPlanAgent(void) {
  char platform[32], device[64], expiration[32], description[128], message[512];
  int product = 0, subscription_id = 0, subscription_type = 0, service_status = -12345;
  int result = GetSubscriptionInfo("host@example.org", "pw", "KEY-1", platform, sizeof platform,
                                   &product, device, sizeof device, &subscription_id,
                                   expiration, sizeof expiration, &subscription_type,
                                   description, sizeof description, &service_status, message,
                                   sizeof message);
  printf("PlanAgent GetSubscriptionInfo: %d\n", result);
  Check(result == 20, "PlanAgent GetSubscriptionInfo reports the unreachable service");
}
#endif

#ifdef HOST_WITH_PROFILE_AGENT
static void CheckProfileAgent(void) {
  char text[512];
  int service_status = -12345;
  int result = UpdateUserInfo("host@example.org", "pw", "pw2", "Ada", "Host", "12345", "US",
                              "Springfield", "Main Street 1", "IL", "home", "555-0100", "home",
                              &service_status, text, sizeof text);
  printf("ProfileAgent UpdateUserInfo: %d\n", result);
  Check(result == 20, "ProfileAgent UpdateUserInfo reports the unreachable service");
}
#endif

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s ARCHIVE.zip PAYLOAD_TEXT\n", argv[0]);
    return 2;
  }
  CheckRecordStore();
  CheckFetchKit(argv[1], argv[2]);
#if defined(HOST_WITH_PLAN_AGENT) || defined(HOST_WITH_PROFILE_AGENT)
  WriteUnreachableEndpoints();
#endif
#ifdef HOST_WITH_PLAN_AGENT
  CheckPlanAgent();
#endif
#ifdef HOST_WITH_PROFILE_AGENT
  CheckProfileAgent();
#endif
  printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
