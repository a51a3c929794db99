/* A host as Microsoft's toolchain builds it: compiled in MSVC mode and
 * linked by an MSVC-compatible linker (with /SAFESEH on x86) against the
 * package's .lib files. It uses no C runtime: the few system calls it needs
 * come from kernel32, declared here. It calls one export of each DLL and
 * prints one line per check; exit status 0 when all passed.
 *
 * Run it beside the DLLs, in a folder that holds blowfish.dat, payload.zip
 * (one entry, payload.txt) and a WebServices.ini that points both services
 * at a port where nobody listens. */
#include <stddef.h>
#include <stdint.h>

#include <fetch_kit/fetch_kit.h>
#include <plan_agent/plan_agent.h>
#include <profile_agent/profile_agent.h>
#include <record_store/record_store.h>
#include <unzip/unzip_interface.h>

/* The records the unpacker reads have their published sizes on x86. */
typedef char dcl_is_68_bytes[sizeof(void*) != 4 || sizeof(DCL) == 68 ? 1 : -1];
typedef char userfunctions_is_44_bytes[sizeof(void*) != 4 || sizeof(USERFUNCTIONS) == 44 ? 1 : -1];

#define WINAPI __stdcall
__declspec(dllimport) void* WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int WINAPI WriteFile(void* file, const void* data, unsigned long size,
                                           unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void WINAPI ExitProcess(unsigned int code);

/* The unpacker's entry point, imported through Norvunzip32.lib. */
__declspec(dllimport) int UNZIP_CALL Wiz_SingleEntryUnzip(int include_count, char** include,
                                                          int exclude_count, char** exclude,
                                                          DCL* options, USERFUNCTIONS* functions);

static int failures;

static size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

static void Print(const char* text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle((unsigned long)-11), text, (unsigned long)Length(text), &written, NULL);
}

static void Check(int ok, const char* what) {
  Print(ok ? "ok: " : "FAILED: ");
  Print(what);
  Print("\n");
  if (!ok) ++failures;
}

static int UNZIP_CALL Quiet(char* text, unsigned long size) {
  (void)text;
  return (int)size;
}

static int UNZIP_CALL NeverReplace(char* file_name) {
  (void)file_name;
  return kReplaceNo;
}

static void CheckUnpacker(void) {
  DCL options = {0};
  USERFUNCTIONS functions = {0};
  char archive[] = "payload.zip";
  options.test_only = 1;
  options.quiet = 2;
  options.archive_name = archive;
  functions.print = Quiet;
  functions.replace = NeverReplace;
  Check(Wiz_SingleEntryUnzip(0, NULL, 0, NULL, &options, &functions) == kUnzipOk &&
            functions.member_count == 1,
        "Norvunzip32 Wiz_SingleEntryUnzip tests the archive's one entry");
}

static void CheckRecordStore(void) {
  int handle = -1;
  Check(CreatePDBFile("msvc.pdb", "HOST", "MsvcHost", "DATA", &handle) == RECORDSTORE_OK &&
            AppendRecord(handle, "record", 6) == RECORDSTORE_OK &&
            WritePDBFile(handle) == RECORDSTORE_OK && ClosePDBFile(handle) == RECORDSTORE_OK,
        "RecordStore creates, fills and writes a database");
}

static void CheckFetchKit(void) {
  char cipher[64];
  char plain[64];
  int size = 0;
  Check(Encrypt("Tr0ub4dor&3x", "msvc host", &size, cipher) == FETCHKIT_OK &&
            Decrypt("Tr0ub4dor&3x", cipher, &size, plain) == FETCHKIT_OK &&
            plain[0] == 'm' && Length(plain) == 9,
        "FetchKit Encrypt and Decrypt");
  Check(ExtractFile(".", "payload.zip") == FETCHKIT_OK, "FetchKit ExtractFile");
}

static void CheckClients(void) {
  char platform[32], device[64], expiration[32], description[128], message[512], text[512];
  int product = 0, subscription_id = 0, subscription_type = 0, service_status = 0;
  Check(GetSubscriptionInfo("host@example.org", "pw", "KEY-1", platform, sizeof platform,
                            &product, device, sizeof device, &subscription_id, expiration,
                            sizeof expiration, &subscription_type, description,
                            sizeof description, &service_status, message,
                            sizeof message) == PLANAGENT_SOAP_TCP_ERROR,
        "PlanAgent GetSubscriptionInfo reports the unreachable service");
  Check(UpdateUserInfo("host@example.org", "pw", "pw2", "Ada", "Host", "12345", "US",
                       "Springfield", "Main Street 1", "IL", "home", "555-0100", "home",
                       &service_status, text, sizeof text) == PROFILEAGENT_SOAP_TCP_ERROR,
        "ProfileAgent UpdateUserInfo reports the unreachable service");
}

/* The linker's entry point: there is no C runtime to call main. */
void HostEntry(void) {
  CheckUnpacker();
  CheckRecordStore();
  CheckFetchKit();
  CheckClients();
  Print(failures == 0 ? "all checks passed\n" : "some checks FAILED\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
