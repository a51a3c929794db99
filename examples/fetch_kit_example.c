/* A host using FetchKit: it protects a string with the cipher, downloads an
 * update bundle (a zip archive) from a web server, unpacks it, and checks
 * that the server can be reached through its own WinINet session.
 *
 *   fetch_kit_example HOST:PORT TEXT
 *
 * Run it in a folder holding blowfish.dat (Encrypt and Decrypt read it from
 * the current folder). The web server at HOST:PORT serves bundle.zip, which
 * holds notes/readme.txt with TEXT in it. Every result is checked; the exit
 * status is 0 when all of them were as expected.
 *
 * Build (Linux, installed package; the WinINet session comes from
 * libwinapi.so beside FetchKit):
 *   cc fetch_kit_example.c $(pkg-config --cflags --libs hostlibs-fetchkit) -lwinapi
 * Build (Windows, MinGW, from the zip's folder):
 *   gcc -I include fetch_kit_example.c -L lib -lFetchKit -lwininet
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fetch_kit/fetch_kit.h>
#include <unzip/unzip_interface.h> /* ExtractFile answers the unpacker's PK_ codes */

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#else
/* On Linux the WinINet calls are those of libwinapi.so, the platform layer
 * FetchKit itself runs on; a session for the proxy tests must come from
 * there. They have the Windows signatures. */
typedef void* HINTERNET;
HINTERNET InternetOpenA(const char* agent, unsigned int access_type, const char* proxy,
                        const char* proxy_bypass, unsigned int flags);
#define INTERNET_OPEN_TYPE_DIRECT 1
#endif

/* What the cipher needs for a text of n characters (a cipher text of h
 * digits): Encrypt and Decrypt are not told the size of their output. */
#define ENCRYPTED_SIZE(n) (16 * (((n) + 8) / 8) + 1)
#define DECRYPTED_SIZE(h) ((h) / 2 + 9)

static int failures = 0;

static void Check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

/* The whole content of a small file, or "" when it cannot be read. */
static const char* ReadSmallFile(const char* path) {
  static char text[4096];
  size_t n = 0;
  FILE* file = fopen(path, "rb");
  if (file != NULL) {
    n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
  }
  text[n] = '\0';
  return text;
}

static void UseTheCipher(void) {
  static const char kKey[] = "Tr0ub4dor&3x"; /* exactly 12 characters */
  static const char kSecret[] = "the host's secret";
  char cipher_text[ENCRYPTED_SIZE(sizeof kSecret - 1)];
  int size = 0;
  Check(Encrypt(kKey, kSecret, &size, cipher_text) == FETCHKIT_OK, "Encrypt");
  Check(size == (int)sizeof cipher_text && strlen(cipher_text) + 1 == sizeof cipher_text,
        "Encrypt filled exactly the size computed beforehand");

  char plain[DECRYPTED_SIZE(sizeof cipher_text - 1)];
  Check(Decrypt(kKey, cipher_text, &size, plain) == FETCHKIT_OK, "Decrypt");
  Check(strcmp(plain, kSecret) == 0, "Decrypt gives the secret back");

  size = -1;
  Check(Encrypt("too short", kSecret, &size, cipher_text) == FETCHKIT_FAILED && size == 0,
        "Encrypt with a key that is not 12 characters fails with size 0");
}

static void DownloadAndUnpack(const char* server, const char* text) {
  char url[512];
  snprintf(url, sizeof url, "http://%s/bundle.zip", server);
  /* Direct access: no proxy, so the two lists are not read. */
  Check(GetFile(url, "bundle.zip", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL) == FETCHKIT_OK,
        "GetFile bundle.zip");

  snprintf(url, sizeof url, "http://%s/no-such-bundle.zip", server);
  Check(GetFile(url, "missing.zip", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL) == FETCHKIT_FAILED,
        "GetFile of a missing file fails (the error page is saved all the same)");

  /* Unpacks into the current folder, stored folders recreated and files
   * overwritten; the trace goes to logs/InstallerUnzip.log. */
  Check(ExtractFile("logs", "bundle.zip") == PK_OK, "ExtractFile bundle.zip");
  Check(strcmp(ReadSmallFile("notes/readme.txt"), text) == 0,
        "notes/readme.txt holds the text the bundle was made with");
  Check(strstr(ReadSmallFile("logs/InstallerUnzip.log"), "Last line of traceing") != NULL,
        "logs/InstallerUnzip.log is complete");
  Check(ExtractFile("logs", "missing.zip") == PK_NOZIP, "ExtractFile of a file that is no zip");
}

/* The proxy tests take a session the host opened (here without a proxy)
 * and close it. */
static void TestTheConnection(const char* server) {
  HINTERNET session = InternetOpenA("fetch_kit_example", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
  Check(session != NULL, "InternetOpenA");
  int status_code = 0;
  char status_text[64] = "";
  uint32_t status_text_length = sizeof status_text; /* in: capacity; out: length */
  uint32_t error = 0;
  int result = SetSystemProxySettings(session, server, "/bundle", ".zip", 0, 10, &status_code,
                                      status_text, &status_text_length, &error,
                                      "fetch_kit_example");
  printf("SetSystemProxySettings: %d, HTTP %d \"%s\", error %u\n", result, status_code,
         status_text, (unsigned)error);
  Check(result == FETCHKIT_OK && status_code == 200 && error == FETCHKIT_ERROR_NONE,
        "SetSystemProxySettings reaches the server");
  Check(status_text_length == strlen(status_text), "the status text's length is reported");
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s HOST:PORT TEXT\n", argv[0]);
    return 2;
  }
  UseTheCipher();
  DownloadAndUnpack(argv[1], argv[2]);
  TestTheConnection(argv[1]);
  printf("%s\n", failures == 0 ? "fetch_kit_example: all checks passed"
                               : "fetch_kit_example: some checks FAILED");
  return failures == 0 ? 0 : 1;
}
