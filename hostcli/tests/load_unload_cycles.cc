// Each library as a host that runs for days uses it: loaded, one export
// called, unloaded, hundreds of times in one process. Every cycle must give
// back what it took: thread-local storage slots, handles (descriptors),
// threads and memory stay where they were. And ExtractFile, which loads and
// unloads the unpacker at every call, called thousands of times.
#include <gtest/gtest.h>

#include <cstring>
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
#include "unzip/unzip_interface.h"

namespace {

using testsupport::CurrentResources;
using testsupport::Module;
using testsupport::ProcessResources;

// Cycles before the first count: the first loads map system libraries and
// grow the heap once.
constexpr int kWarmUpCycles = 10;
constexpr int kCycles = 300;
constexpr int kExtractCalls = 2000;
// Private memory moves by whole pages and heap segments; a library that
// keeps as little as 1 KB per cycle exceeds this over the cycles counted.
constexpr long long kMemoryNoise = 256 * 1024;

// Taken before the tests move to their scratch folder (on another drive
// under wine).
const std::string kLibDir = std::filesystem::absolute(LIB_DIR).string();

// The unpacker has the name a host loads on every platform.
std::string LibraryPath(const std::string& name) {
  return kLibDir + "/" +
         (name == "Norvunzip32" ? name + ".dll" : testsupport::SharedLibraryName(name));
}

// Under AddressSanitizer freed memory waits in a quarantine, so the
// process's memory says nothing; its leak check covers that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryCounts = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryCounts = false;
#else
constexpr bool kMemoryCounts = true;
#endif
#else
constexpr bool kMemoryCounts = true;
#endif

void ExpectUnchanged(const ProcessResources& before, const ProcessResources& after, int cycles) {
  EXPECT_EQ(after.tls_slots_free, before.tls_slots_free) << "thread-local storage slots";
  EXPECT_EQ(after.handles, before.handles) << "handles";
  EXPECT_EQ(after.threads, before.threads) << "threads";
  if (kMemoryCounts) {
    EXPECT_LT(after.private_bytes - before.private_bytes, kMemoryNoise)
        << "private bytes " << before.private_bytes << " -> " << after.private_bytes << " ("
        << (after.private_bytes - before.private_bytes) / cycles << " per cycle)";
  }
}

// A scratch folder as the current folder, holding what the exports read
// there (WebServices.ini, blowfish.dat), with the stand-in services running.
class LoadUnloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    std::string ini;
    struct Service {
      const char* program;
      const char* section;
      const char* path;
    } services[] = {
        {"subscription_service", "SubscriptionServices", "/KelmUserServices/SubscriptionMngt"},
        {"account_service", "AccountServices", "/KelmUserServices/AccountMngt"},
    };
    for (const Service& s : services) {
      uint16_t port = testsupport::FreePort();
      services_->push_back(std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
          std::string(NATIVE_BIN_DIR) + "/" + s.program, "--port", std::to_string(port)}));
      ASSERT_TRUE(testsupport::WaitForPort(port)) << s.program << " did not start";
      ini += std::string("[") + s.section + "]\naddress=http://127.0.0.1:" + std::to_string(port) +
             s.path + "\n";
    }
    testsupport::WriteFile(dir_->File("WebServices.ini"), ini);
    testsupport::WriteFile(dir_->File("blowfish.dat"),
                           testsupport::ReadFile(kLibDir + "/blowfish.dat"));
    ASSERT_TRUE(testsupport::ZipFiles(dir_->File("source"), {{"a/one.txt", "one"}, {"two.txt", "two"}},
                                      dir_->File("small.zip")));
  }
  static void TearDownTestSuite() {
    services_->clear();
    delete dir_;
  }

  testsupport::ScopedChdir in_{dir_->path()};
  static testsupport::TempDir* dir_;
  static std::vector<std::unique_ptr<testsupport::ChildProcess>>* services_;
};

testsupport::TempDir* LoadUnloadTest::dir_ = nullptr;
std::vector<std::unique_ptr<testsupport::ChildProcess>>* LoadUnloadTest::services_ =
    new std::vector<std::unique_ptr<testsupport::ChildProcess>>;

int UnzipPrint(char*, unsigned long size) { return static_cast<int>(size); }
int UnzipReplace(char*) { return kReplaceAll; }
int UnzipPassword(char*, int, const char*, const char*) { return kPasswordCancel; }
void UnzipMessage(unsigned long, unsigned long, unsigned, unsigned, unsigned, unsigned, unsigned,
                  unsigned, char, char*, char*, unsigned long, char) {}

struct Cycle {
  const char* library;
  // One call of an export; returns what the export returned.
  std::function<int(const Module&)> call;
};

const Cycle kCyclesOf[] = {
    {"RecordStore",
     [](const Module& m) {
       // The file stays open: unloading the library closes it.
       int handle = -1;
       int result = m.Get<decltype(&CreatePDBFile)>("CreatePDBFile")("cycle.pdb", "MEMO", "Notes",
                                                                     "DATA", &handle);
       if (result != 0) return result;
       result = m.Get<decltype(&AppendRecord)>("AppendRecord")(handle, "a record", 8);
       if (result != 0) return result;
       return m.Get<decltype(&WritePDBFile)>("WritePDBFile")(handle);
     }},
    {"FetchKit",
     [](const Module& m) {
       char output[64] = "";
       int size = 0;
       return m.Get<decltype(&Encrypt)>("Encrypt")("Tr0ub4dor&3x", "a secret", &size, output);
     }},
    {"Norvunzip32",
     [](const Module& m) {
       DCL options = {};
       options.recreate_folders = 1;
       options.overwrite = 1;
       char archive[] = "small.zip";
       options.archive_name = archive;
       USERFUNCTIONS functions = {};
       functions.print = UnzipPrint;
       functions.replace = UnzipReplace;
       functions.password = UnzipPassword;
       functions.send_application_message = UnzipMessage;
       return m.Get<WizSingleEntryUnzipFn>("Wiz_SingleEntryUnzip")(0, nullptr, 0, nullptr,
                                                                   &options, &functions);
     }},
    {"PlanAgent",
     [](const Module& m) {
       char platform[64], device[64], expiration[64], description[256], message[2048];
       int product = 0, id = 0, type = 0, status = 0;
       return m.Get<decltype(&GetSubscriptionInfo)>("GetSubscriptionInfo")(
           "ada@example.org", "pw", "KEY-1", platform, sizeof platform, &product, device,
           sizeof device, &id, expiration, sizeof expiration, &type, description,
           sizeof description, &status, message, sizeof message);
     }},
    {"ProfileAgent",
     [](const Module& m) {
       char text[2048];
       int status = 0;
       return m.Get<decltype(&UpdateUserInfo)>("UpdateUserInfo")(
           "ada@example.org", "pw1", "", "Ada", "Lovelace", "10115", "DE", "Berlin", "Street 1",
           "", "home", "555", "mobile", &status, text, sizeof text);
     }},
};

class LoadUnloadCycles : public LoadUnloadTest, public ::testing::WithParamInterface<Cycle> {};

TEST_P(LoadUnloadCycles, GiveBackEverythingTheyTook) {
  const Cycle& c = GetParam();
  auto cycle = [&c] {
    Module library(LibraryPath(c.library));
    if (!library.ok()) {
      ADD_FAILURE() << library.error();
      return false;
    }
    int result = c.call(library);
    EXPECT_EQ(result, 0);
    return library.Unload() && result == 0;
  };
  for (int i = 0; i < kWarmUpCycles; ++i) ASSERT_TRUE(cycle());
  ProcessResources before = CurrentResources();
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  ExpectUnchanged(before, CurrentResources(), kCycles);
  EXPECT_FALSE(Module::IsLoaded(LibraryPath(c.library)));
}

INSTANTIATE_TEST_SUITE_P(Libraries, LoadUnloadCycles, ::testing::ValuesIn(kCyclesOf),
                         [](const auto& info) { return std::string(info.param.library); });

// ExtractFile loads and unloads the unpacker at every call.
TEST_F(LoadUnloadTest, ExtractFileThousandsOfTimesInOneProcess) {
  Module fetch_kit(LibraryPath("FetchKit"));
  ASSERT_TRUE(fetch_kit.ok()) << fetch_kit.error();
  auto extract = fetch_kit.Get<decltype(&ExtractFile)>("ExtractFile");
  ASSERT_NE(extract, nullptr);
  int failed = 0;
  for (int i = 0; i < kWarmUpCycles; ++i) failed += extract("logs", "small.zip") != 0;
  ProcessResources before = CurrentResources();
  for (int i = 0; i < kExtractCalls; ++i) failed += extract("logs", "small.zip") != 0;
  EXPECT_EQ(failed, 0);
  ExpectUnchanged(before, CurrentResources(), kExtractCalls);
  EXPECT_EQ(testsupport::ReadFile("a/one.txt"), "one");
  EXPECT_FALSE(Module::IsLoaded(LibraryPath("Norvunzip32")));
}

}  // namespace
