// soak: every export family called many times in one process, as a host
// that runs for days calls them, and what the process holds afterwards.
// The four libraries are loaded once, as a host loads them; the servers the
// calls talk to (the stand-in services, a web server) run as processes of
// their own, so that their threads and sockets are not counted here.
//
//   soak [CALLS]    (default 10000 calls per family)
//
// Prints one Markdown table: per family, the growth of private memory,
// handles (descriptors on POSIX), threads and used TLS slots between a
// count after a warm-up and a count after the calls.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fetch_kit/fetch_kit.h"
#include "plan_agent/plan_agent.h"
#include "profile_agent/profile_agent.h"
#include "record_store/record_store.h"
#include "testsupport/testsupport.h"
#include "winapi/wininet.h"

namespace {

using testsupport::Module;
using testsupport::ProcessResources;

// Each family makes this many calls before the first count, so its one-time setup stays out of the
// growth figures; their failures still go into the failed column.
constexpr int kWarmUpCalls = 100;

// Taken before the move to the scratch folder (on another drive under wine).
const std::string kLibDir = std::filesystem::absolute(LIB_DIR).string();

// One row of the table; name and exports are printed just as given, and call runs once per warm-up
// and once per measured call.
struct Family {
  const char* name;
  const char* exports;
  // One call (or one short sequence) of the family; true when it did what
  // it was asked.
  std::function<bool()> call;
};

// The path joins the absolute library folder with the platform's file name for the library, so the
// load works after the move into the scratch folder; a library that will not load ends the whole
// run with code 1.
std::unique_ptr<Module> Load(const std::string& name) {
  auto module = std::make_unique<Module>(kLibDir + "/" +
                                         testsupport::SharedLibraryName(name));
  if (!module->ok()) {
    std::fprintf(stderr, "soak: cannot load %s: %s\n", name.c_str(), module->error().c_str());
    std::exit(1);
  }
  return module;
}

// The child starts first, then the port is polled; on timeout the message names the last argument
// (the port for the services, the shell command for the web server) and nullptr is returned.
std::unique_ptr<testsupport::ChildProcess> Start(const std::vector<std::string>& argv,
                                                 uint16_t port) {
  auto process = std::make_unique<testsupport::ChildProcess>(argv);
  if (!testsupport::WaitForPort(port, 60000)) {
    std::fprintf(stderr, "soak: %s did not start\n", argv.back().c_str());
    return nullptr;
  }
  return process;
}

// Only positive values get a plus: 3 gives "+3", -2 gives "-2", 0 gives "0".
std::string Signed(long long value, const char* unit = "") {
  return (value > 0 ? "+" : "") + std::to_string(value) + unit;
}

// KiB is used for exact multiples of 1024 or for more than 16 KiB either way, and division
// truncates toward zero: 2048 gives "+2 KiB", 20000 gives "+19 KiB", 1000 gives "+1000 B", 0 gives
// "0 B".
std::string Bytes(long long value) {
  if (value != 0 && (value % 1024 == 0 || value > 16 * 1024 || value < -16 * 1024)) {
    return Signed(value / 1024, " KiB");
  }
  return Signed(value, " B");
}

}  // namespace

// atoi gives 0 for text that is not a number, and then the measured loop makes no calls.
int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  // From here on, relative names (soak.pdb, file.bin, logs, the ini file) land in the scratch
  // folder; kLibDir was resolved before this move.
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());

  // The peers: the stand-in services and a web server for the downloads and
  // proxy tests, each a process of its own.
  uint16_t subscription_port = testsupport::FreePort();
  // The port is picked before the child binds it, and Start waits until something listens there.
  auto subscription = Start({std::string(NATIVE_BIN_DIR) + "/subscription_service", "--port",
                             std::to_string(subscription_port)},
                            subscription_port);
  uint16_t account_port = testsupport::FreePort();
  auto account = Start({std::string(NATIVE_BIN_DIR) + "/account_service", "--port",
                        std::to_string(account_port)},
                       account_port);
  // The web server serves this folder, so file.bin is the 100000-byte download and HEAD target.
  std::filesystem::create_directory(dir.File("site"));
  testsupport::WriteFile(dir.File("site/file.bin"), std::string(100000, 'x'));
  uint16_t web_port = testsupport::FreePort();
  // exec replaces the shell with the server, so the child process is the server itself; its stderr
  // is dropped to keep the output to the table.
  auto web = Start({"sh", "-c",
                    "exec python3 -m http.server --bind 127.0.0.1 --directory site " +
                        std::to_string(web_port) + " 2>/dev/null"},
                   web_port);
  // Any peer that did not come up ends the run before a library is loaded.
  if (subscription == nullptr || account == nullptr || web == nullptr) return 1;
  const std::string web_host = "127.0.0.1:" + std::to_string(web_port);
  const std::string file_url = "http://" + web_host + "/file.bin";

  testsupport::WriteFile(
      dir.File("WebServices.ini"),
      "[SubscriptionServices]\naddress=http://127.0.0.1:" + std::to_string(subscription_port) +
          "/KelmUserServices/SubscriptionMngt\n[AccountServices]\naddress=http://127.0.0.1:" +
          std::to_string(account_port) + "/KelmUserServices/AccountMngt\n");
  // The copy sits in the working folder next to WebServices.ini.
  testsupport::WriteFile(dir.File("blowfish.dat"),
                         testsupport::ReadFile(kLibDir + "/blowfish.dat"));
  // Two entries, one inside a subfolder, make the archive that the extraction family unpacks on
  // every call.
  if (!testsupport::ZipFiles(dir.File("zip-source"),
                             {{"docs/a.txt", std::string(5000, 'a')}, {"b.txt", "b"}},
                             dir.File("pack.zip"))) {
    std::fprintf(stderr, "soak: zip failed\n");
    return 1;
  }

  // Each library is loaded once and every export looked up once here; the families only call
  // through these pointers.
  auto plan_agent = Load("PlanAgent");
  auto profile_agent = Load("ProfileAgent");
  auto record_store = Load("RecordStore");
  auto fetch_kit = Load("FetchKit");

  auto encrypt = fetch_kit->Get<decltype(&Encrypt)>("Encrypt");
  auto decrypt = fetch_kit->Get<decltype(&Decrypt)>("Decrypt");
  auto get_file = fetch_kit->Get<decltype(&GetFile)>("GetFile");
  auto server_answer = fetch_kit->Get<decltype(&GetHttpServerAnswer)>("GetHttpServerAnswer");
  auto proxy_settings = fetch_kit->Get<decltype(&SetProxySettings)>("SetProxySettings");
  auto system_proxy = fetch_kit->Get<decltype(&SetSystemProxySettings)>("SetSystemProxySettings");
  auto extract = fetch_kit->Get<decltype(&ExtractFile)>("ExtractFile");
  auto get_subscription = plan_agent->Get<decltype(&GetSubscriptionInfo)>("GetSubscriptionInfo");
  auto update_subscription =
      plan_agent->Get<decltype(&UpdateSubscriptionInfo)>("UpdateSubscriptionInfo");
  auto update_user = profile_agent->Get<decltype(&UpdateUserInfo)>("UpdateUserInfo");
  auto create_pdb = record_store->Get<decltype(&CreatePDBFile)>("CreatePDBFile");
  auto open_pdb = record_store->Get<decltype(&OpenPDBFile)>("OpenPDBFile");
  auto read_pdb = record_store->Get<decltype(&ReadPDBFile)>("ReadPDBFile");
  auto write_pdb = record_store->Get<decltype(&WritePDBFile)>("WritePDBFile");
  auto close_pdb = record_store->Get<decltype(&ClosePDBFile)>("ClosePDBFile");
  auto append = record_store->Get<decltype(&AppendRecord)>("AppendRecord");
  auto insert = record_store->Get<decltype(&InsertRecord)>("InsertRecord");
  auto remove = record_store->Get<decltype(&RemoveRecord)>("RemoveRecord");
  auto get_record = record_store->Get<decltype(&GetRecord)>("GetRecord");

  // The lambdas capture by reference the pointers, URL, host and port, all of which live until
  // main returns.
  const std::vector<Family> families = {
      {"cipher", "Encrypt, Decrypt",
       [&] {
         char hex[64] = "", plain[64] = "";
         int size = 0;
         // Encrypt sets size, and the same size goes to Decrypt with the hex text.
         if (encrypt("Tr0ub4dor&3x", "a secret of the host", &size, hex) != 0) return false;
         return decrypt("Tr0ub4dor&3x", hex, &size, plain) == 0;
       }},
      {"records", "CreatePDBFile ... GetRecord (all nine)",
       [&] {
         // After the insert at index 0, index 1 holds "first"; removing index 0 drops "zero"
         // again. The && chain stops at the first failure, and the handle is closed at the end in
         // any case.
         int handle = -1;
         int length = 0;
         bool ok = create_pdb("soak.pdb", "MEMO", "Notes", "DATA", &handle) == 0 &&
                   append(handle, "first", 5) == 0 && insert(handle, 0, "zero", 4) == 0 &&
                   get_record(handle, 1, &length) != nullptr && remove(handle, 0) == 0 &&
                   write_pdb(handle) == 0 && close_pdb(handle) == 0 &&
                   open_pdb("soak.pdb", &handle) == 0 && read_pdb(handle) == 0;
         close_pdb(handle);
         return ok;
       }},
      {"subscription", "UpdateSubscriptionInfo, GetSubscriptionInfo",
       [&] {
         // The update fills id, expiration, type, description and status, which the get then
         // passes on.
         int id = 0, type = 0, status = 0, product = 0;
         char expiration[64], description[256], platform[64], device[64], message[4096];
         if (update_subscription("soak@example.org", "pw", "KEY-S", "Linux", 7, "DEV-S", &id,
                                 expiration, sizeof expiration, &type, description,
                                 sizeof description, &status, message, sizeof message) != 0) {
           return false;
         }
         // These outputs start empty, since the update did not write platform or device.
         platform[0] = device[0] = message[0] = '\0';
         return get_subscription("soak@example.org", "pw", "KEY-S", platform, sizeof platform,
                                 &product, device, sizeof device, &id, expiration,
                                 sizeof expiration, &type, description, sizeof description,
                                 &status, message, sizeof message) == 0;
       }},
      {"account", "UpdateUserInfo",
       [&] {
         char text[4096];
         int status = 0;
         return update_user("soak@example.org", "pw", "", "Ada", "Lovelace", "10115", "DE",
                            "Berlin", "Street 1", "", "home", "555", "mobile", &status, text,
                            sizeof text) == 0;
       }},
      {"download", "GetFile, GetHttpServerAnswer",
       [&] {
         // Only the session handle is closed; the HEAD request must give a numeric status of
         // exactly 200.
         if (get_file(file_url.c_str(), "file.bin", 1, nullptr, nullptr) != 0) return false;
         HINTERNET session = InternetOpenA("soak", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
         HINTERNET connection = InternetConnectA(session, "127.0.0.1", web_port, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0);
         HINTERNET request =
             HttpOpenRequestA(connection, "HEAD", "/file.bin", nullptr, nullptr, nullptr, 0, 0);
         bool ok = HttpSendRequestA(request, nullptr, 0, nullptr, 0);
         uint32_t code = 0, length = sizeof code;
         ok = ok && server_answer(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                                  &length) == 0 && code == 200;
         InternetCloseHandle(session);
         return ok;
       }},
      {"proxy tests", "SetProxySettings, SetSystemProxySettings",
       [&] {
         // The web server plays the proxy of SetProxySettings (it answers
         // the proxied request with 404) and the server of
         // SetSystemProxySettings (200).
         int code = 0;
         char text[100];
         uint32_t length = sizeof text, error = 0;
         // The session goes through the web server as its proxy; SetProxySettings' own return
         // value is not checked, only that it reported no error and some status code.
         HINTERNET session = InternetOpenA("soak", INTERNET_OPEN_TYPE_PROXY, web_host.c_str(),
                                           nullptr, 0);
         proxy_settings(session, "example.invalid", "/file", ".bin", 0, "", "", 5, &code, text,
                        &length, &error, "soak");
         bool ok = error == 0 && code != 0;
         // length is reset because the previous call may have shrunk it to the size of its answer.
         session = InternetOpenA("soak", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
         length = sizeof text;
         return system_proxy(session, web_host.c_str(), "/file", ".bin", 0, 5, &code, text,
                             &length, &error, "soak") == 0 &&
                ok;
       }},
      {"extraction", "ExtractFile (loads and unloads the unpacker)",
       [&] { return extract("logs", "pack.zip") == 0; }},
  };

  // The fifth column is headed handles on Windows and descriptors elsewhere.
  std::printf("| family | exports | calls | failed | private memory | %s | threads | TLS slots used |\n",
#ifdef _WIN32
              "handles"
#else
              "descriptors"
#endif
  );
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Family& family : families) {
    int failed = 0;
    // Warm-up calls come before the first count, so only the measured calls fall between the two
    // counts.
    for (int i = 0; i < kWarmUpCalls; ++i) failed += !family.call();
    ProcessResources before = testsupport::CurrentResources();
    for (int i = 0; i < calls; ++i) failed += !family.call();
    // TLS slots used is free slots before minus free slots after, so a positive figure means slots
    // were taken and not released.
    ProcessResources after = testsupport::CurrentResources();
    std::printf("| %s | %s | %d | %d | %s | %s | %s | %s |\n", family.name, family.exports, calls,
                failed, Bytes(after.private_bytes - before.private_bytes).c_str(),
                Signed(after.handles - before.handles).c_str(),
                Signed(after.threads - before.threads).c_str(),
                Signed(before.tls_slots_free - after.tls_slots_free).c_str());
    // Each row is flushed at once, so the rows already done are shown even if a later family hangs
    // or crashes.
    std::fflush(stdout);
  }
  return 0;
}
