// hostcli run as a user runs it: a child process on the real libraries, the
// real unpacker and zip tool, and servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

// BIN_DIR comes from the build; each test runs the built program as a child process.
const std::string kHostcli = std::string(BIN_DIR) + "/hostcli";

// Line endings are normalised, so expectations written with "\n" also match output that uses
// "\r\n".
ProcessResult Hostcli(std::vector<std::string> args, const std::string& cwd = "") {
  args.insert(args.begin(), kHostcli);
  ProcessResult result = testsupport::RunProcess(args, cwd);
  result.out = testsupport::UnixLineEnds(result.out);
  result.err = testsupport::UnixLineEnds(result.err);
  return result;
}

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// The value printed on a "  label: value" line.
std::string Field(const std::string& out, const std::string& label) {
  // The pattern needs a newline and exactly two spaces before the label, so headings and deeper
  // lines do not match; a missing field returns "<no label>", which makes a failed EXPECT_EQ
  // readable.
  std::smatch m;
  std::regex line("\n  " + label + ": ([^\n]*)");
  return std::regex_search(out, m, line) ? m[1].str() : "<no " + label + ">";
}

// --- arguments --------------------------------------------------------------

struct BadArgs {
  // The arguments that follow the program name.
  std::vector<std::string> args;
  const char* message;  // part of what stderr must say
};

// Every case must fail while the chain is parsed, so no export runs; the message is matched as a
// substring of stderr. "12x" fails ParseInteger, 99999999999 is above the default INT32 maximum,
// and "0g" is rejected by the command's own validator.
const BadArgs kBadArgs[] = {
    {{}, "no command given"},
    {{"frobnicate"}, "unknown command 'frobnicate'"},
    {{"--bogus", "encrypt"}, "unknown option --bogus"},
    {{"encrypt", "--key", "123456789012"}, "missing option --text"},
    {{"encrypt", "--key"}, "--key needs a value"},
    {{"encrypt", "--key", "k", "--key", "k", "--text", "t"}, "given twice"},
    {{"encrypt", "--key", "k", "--text", "t", "stray"}, "unexpected argument 'stray'"},
    {{"update-subscription", "--email", "a", "--password", "b", "--key", "c", "--product",
      "12x"},
     "'12x' is not a whole number"},
    {{"get-subscription", "--email", "a", "--password", "b", "--key", "c",
      "--message-capacity", "0"},
     "0 is outside 1..1048576"},
    {{"update-user", "--email", "a", "--password", "b", "--text-capacity", "10"},
     "outside 11.."},
    {{"update-subscription", "--email", "a", "--password", "b", "--key", "c",
      "--subscription-id", "99999999999"},
     "outside"},
    {{"read-pdb"}, "no file handle"},
    {{"get-record", "--index", "0"}, "no file handle"},
    {{"open-pdb", "--file", "x.pdb", "+", "append-record", "--hex", "0g"}, "not a sequence"},
    {{"open-pdb", "--file", "x.pdb", "+", "append-record", "--text", "a", "--hex", "00"},
     "exactly one of"},
    {{"open-pdb", "--file", "x.pdb", "+", "append-record", "--from-file", "/nonexistent/f"},
     "cannot read"},
    {{"open-pdb", "--file", "x.pdb", "+"}, "nothing after '+'"},
    {{"get-file", "--url", "http://127.0.0.1/", "--out", "f", "--access", "sometimes"},
     "is not one of"},
    {{"close-pdb", "--handle=1", "--handle", "2"}, "given twice"},
    {{"encrypt", "--help=yes"}, "unknown option --help"},
};

// All cases share one folder; x.pdb still being absent at the end shows that no open-pdb step ever
// ran.
TEST(HostcliArguments, BadArgumentsExitTwoWithAMessageAndCallNothing) {
  TempDir dir;
  for (const BadArgs& c : kBadArgs) {
    // The command line is collected into `joined` so a failure names the case that broke.
    ProcessResult r = Hostcli(c.args, dir.path());
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.exit_code, 2) << joined << Describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << Describe(r);
    EXPECT_EQ(r.out, "") << joined;
  }
  EXPECT_FALSE(testsupport::FileExists(dir.File("x.pdb")));
}

TEST(HostcliArguments, HelpForEveryCommand) {
  ProcessResult top = Hostcli({"--help"});
  ASSERT_EQ(top.exit_code, 0) << Describe(top);
  // Every command the overview lists has its own help naming its export.
  std::regex command_line("\n    ([a-z-]+) ");
  int commands = 0;
  for (std::sregex_iterator it(top.out.begin(), top.out.end(), command_line), end; it != end;
       ++it) {
    std::string name = (*it)[1].str();
    ProcessResult r = Hostcli({name, "--help"});
    EXPECT_EQ(r.exit_code, 0) << name << Describe(r);
    EXPECT_NE(r.out.find("usage: hostcli " + name), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Calls "), std::string::npos) << r.out;
    ++commands;
  }
  // 2 + 1 + 9 + 7 exports.
  EXPECT_EQ(commands, 19) << top.out;
}

TEST(HostcliArguments, MissingLibraryIsReportedNotCrashed) {
  TempDir empty;
  // An empty library folder: loading the first step's library fails, Unavailable gives exit 3, and
  // stderr names the full path that was tried.
  ProcessResult r = Hostcli({"--lib-dir", empty.path(), "encrypt", "--key", "123456789012",
                             "--text", "x"});
  EXPECT_EQ(r.exit_code, 3) << Describe(r);
  EXPECT_NE(r.err.find("cannot load " + empty.path() + "/" +
                      testsupport::SharedLibraryName("FetchKit")),
            std::string::npos)
      << Describe(r);
}

// --- RecordStore --------------------------------------------------------------

TEST(HostcliRecords, CreateWriteReopenAndReadBack) {
  TempDir dir;
  // Built with an explicit length so the zero byte is kept.
  testsupport::WriteFile(dir.File("blob.bin"), std::string("\x00\x01\xff", 3));
  // One process creates the file, appends two records, inserts "AB" at index 0, then writes and
  // closes; the first handle in a fresh process is 1.
  ProcessResult made = Hostcli(
      {"create-pdb", "--file", "memo.pdb", "--creator", "MEMO", "--name", "Notes", "--type",
       "DATA", "+", "append-record", "--text", "first", "+", "append-record", "--from-file",
       "blob.bin", "+", "insert-record", "--index", "0", "--hex", "41 42", "+", "write-pdb", "+",
       "close-pdb"},
      dir.path());
  ASSERT_EQ(made.exit_code, 0) << Describe(made);
  EXPECT_NE(made.out.find("CreatePDBFile -> 0 (done)\n  handle: 1\n"), std::string::npos)
      << made.out;

  // A second process reopens the file; after the insert the order is "AB", "first", then the blob,
  // whose bytes are also copied to copy.bin.
  ProcessResult read = Hostcli({"open-pdb", "--file", "memo.pdb", "+", "read-pdb", "+",
                                "get-record", "--index", "0", "+", "get-record", "--index", "1",
                                "+", "get-record", "--index", "2", "--to-file", "copy.bin"},
                               dir.path());
  ASSERT_EQ(read.exit_code, 0) << Describe(read);
  EXPECT_NE(read.out.find("GetRecord -> record\n  length: 2\n  data: \"AB\"\n"),
            std::string::npos) << read.out;
  EXPECT_NE(read.out.find("length: 5\n  data: \"first\"\n"), std::string::npos) << read.out;
  // Bytes that cannot be printed appear as \x escapes.
  EXPECT_NE(read.out.find("data: \"\\x00\\x01\\xff\"\n"), std::string::npos) << read.out;
  EXPECT_EQ(testsupport::ReadFile(dir.File("copy.bin")), std::string("\x00\x01\xff", 3));
}

TEST(HostcliRecords, FailureCodesAreNamedAndSetTheExitStatus) {
  TempDir dir;
  // Each step fails, yet the chain goes on: handle 7 was never opened, "TOOLONG" is seven bytes
  // for a four-byte creator, the new file has no records, and index 3 does not exist.
  ProcessResult r = Hostcli({"open-pdb", "--file", "missing.pdb", "+", "read-pdb", "--handle",
                             "7", "+", "create-pdb", "--file", "new.pdb", "--creator", "TOOLONG",
                             "--name", "n", "--type", "DATA", "+", "get-record", "--index", "0",
                             "+", "remove-record", "--index", "3"},
                            dir.path());
  // One failed call is enough for exit status 1.
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.out.find("OpenPDBFile -> 100 (file does not open)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ReadPDBFile -> 200 (handle not found)"), std::string::npos) << r.out;
  // A refused creator still leaves a usable handle.
  EXPECT_NE(r.out.find("CreatePDBFile -> 5 (creator not 4 bytes; creator stays NONE)\n"
                       "  handle: 1\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetRecord -> null\n  length: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RemoveRecord -> 2 (index out of range)"), std::string::npos) << r.out;
}

// --- FetchKit -----------------------------------------------------------------

TEST(HostcliCipher, EncryptThenDecryptGivesTheTextBack) {
  // -C LIB_DIR runs hostcli where blowfish.dat is looked up.
  ProcessResult enc = Hostcli({"-C", LIB_DIR, "encrypt", "--key", "Tr0ub4dor&3x", "--text",
                               "meet me at noon"});
  ASSERT_EQ(enc.exit_code, 0) << Describe(enc);
  EXPECT_EQ(Field(enc.out, "size"), "33");
  std::smatch m;
  std::string text = Field(enc.out, "cipher text");
  // The captured 32 hex digits are fed back to decrypt below.
  ASSERT_TRUE(std::regex_match(text, m, std::regex("\"([0-9A-F]{32})\" \\(32 of 33 bytes\\)")))
      << enc.out;

  ProcessResult dec = Hostcli({"-C", LIB_DIR, "decrypt", "--key", "Tr0ub4dor&3x", "--text",
                               m[1].str()});
  ASSERT_EQ(dec.exit_code, 0) << Describe(dec);
  EXPECT_EQ(Field(dec.out, "size"), "49");  // the extra zero block
  // Seventeen characters is the quoted text; whatever follows in the field is ignored.
  EXPECT_EQ(Field(dec.out, "plain text").substr(0, 17), "\"meet me at noon\"");
}

TEST(HostcliCipher, WithoutTheTableFileTheCallFailsWithAHint) {
  TempDir dir;
  // The empty temporary folder has no table file, so Encrypt fails and the report adds a hint.
  ProcessResult r = Hostcli({"encrypt", "--key", "Tr0ub4dor&3x", "--text", "x"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.out.find("Encrypt -> 1 (failure)\n  size: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("blowfish.dat is not readable"), std::string::npos) << r.out;
}

TEST(HostcliFetch, GetFileSavesTheBodyAndPrintsNoProgressIntoAPipe) {
  // A body of 300000 bytes; stdout is a pipe here, so the watcher must stay disabled.
  std::string body(300000, 'x');
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
  // The handler reads one request and writes the whole reply, headers included.
  testsupport::LoopbackServer server([&reply](testsupport::Connection& c) {
    c.ReadHttpRequest();
    c.Write(reply);
  });
  ASSERT_TRUE(server.ok());
  TempDir dir;
  ProcessResult r = Hostcli({"get-file", "--url", server.url("/big.bin"), "--out", "big.bin"},
                            dir.path());
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(testsupport::ReadFile(dir.File("big.bin")), body);
  EXPECT_NE(r.out.find("GetFile -> 0 (success)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "progress drawn into a pipe";
}

TEST(HostcliExtract, UnpacksAZipMadeByTheZipTool) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directories(dir.File("src/docs")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("out")));
  testsupport::WriteFile(dir.File("src/readme.txt"), "hello\n");
  testsupport::WriteFile(dir.File("src/docs/guide.txt"), std::string(5000, 'g'));
  // The external zip tool runs inside src, so entry names are relative and include the docs
  // subfolder.
  ProcessResult zip = testsupport::RunProcess({"zip", "-qr", "../pack.zip", "."},
                                              dir.File("src"));
  ASSERT_EQ(zip.exit_code, 0) << Describe(zip);

  ProcessResult r = Hostcli({"extract", "--archive", "pack.zip", "--log-dir", "logs", "--into",
                             "out"},
                            dir.path());
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_NE(r.out.find("ExtractFile -> 0 (PK_OK)"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::ReadFile(dir.File("out/readme.txt")), "hello\n");
  EXPECT_EQ(testsupport::ReadFile(dir.File("out/docs/guide.txt")), std::string(5000, 'g'));
  // The unpacker writes its log under --log-dir, which it creates.
  EXPECT_TRUE(testsupport::FileExists(dir.File("logs/InstallerUnzip.log"))) << r.out;
}

// Absolute paths as the platform writes them (a drive path on Windows) are
// taken as they are, from whatever folder hostcli runs in.
TEST(HostcliExtract, TakesAbsolutePathsAsTheyAre) {
  // hostcli runs in `elsewhere`, so only the absolute paths can reach the files.
  TempDir dir, elsewhere;
  ASSERT_TRUE(testsupport::ZipFiles(dir.File("src"), {{"readme.txt", "hello\n"}},
                                    dir.File("pack.zip")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("out")));
  // make_preferred gives native separators, such as backslashes on Windows.
  std::string archive = std::filesystem::absolute(dir.File("pack.zip")).make_preferred().string();
  std::string logs = std::filesystem::absolute(dir.File("logs")).make_preferred().string();
  std::string into = std::filesystem::absolute(dir.File("out")).make_preferred().string();

  ProcessResult r = Hostcli({"extract", "--archive", archive, "--log-dir", logs, "--into", into},
                            elsewhere.path());
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(testsupport::ReadFile(dir.File("out/readme.txt")), "hello\n");
  EXPECT_TRUE(testsupport::FileExists(dir.File("logs/InstallerUnzip.log"))) << r.out;
  // The "into" field echoes the given path unchanged.
  EXPECT_EQ(Field(r.out, "into"), into);
}

TEST(HostcliExtract, ABrokenArchiveGivesTheUnpackersCode) {
  TempDir dir;
  testsupport::WriteFile(dir.File("junk.zip"), "this is not a zip archive");
  // Only the code's difference from 0 (PK_OK) and exit status 1 are checked.
  ProcessResult r = Hostcli({"extract", "--archive", "junk.zip", "--log-dir", "."}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(r.out.find("ExtractFile -> 0 "), std::string::npos) << r.out;
}

// --- the service clients --------------------------------------------------------

// A stand-in service from NATIVE_BIN_DIR on a free port, and a scratch folder whose
// WebServices.ini points the client at it.
class ServiceTest : public ::testing::Test {
 protected:
  // Launches the program on a free port, waits until the port accepts connections, then writes
  // WebServices.ini into dir_ with the section and address; Run executes hostcli in dir_, so the
  // client reads that file.
  void StartService(const std::string& program, const std::string& section,
                    const std::string& path) {
    std::string binary = std::string(NATIVE_BIN_DIR) + "/" + program;
    uint16_t port = testsupport::FreePort();
    service_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{binary, "--port", std::to_string(port)});
    ASSERT_TRUE(testsupport::WaitForPort(port)) << program << " did not start";
    testsupport::WriteFile(dir_.File("WebServices.ini"),
                           "[" + section + "]\naddress=http://127.0.0.1:" + std::to_string(port) +
                               path + "\n");
  }
  // Every command runs in the folder that holds WebServices.ini.
  ProcessResult Run(std::vector<std::string> args) { return Hostcli(std::move(args), dir_.path()); }

  TempDir dir_;
  std::unique_ptr<testsupport::ChildProcess> service_;
};

// With the fake service running, this test stores a subscription and then reads it back.
TEST_F(ServiceTest, SubscriptionRegisteredThenReadBack) {
  StartService("subscription_service", "SubscriptionServices",
               "/KelmUserServices/SubscriptionMngt");
  ProcessResult update = Run({"update-subscription", "--email", "ada@example.org", "--password",
                              "pw1", "--key", "KEY-1", "--platform", "Linux", "--product", "7",
                              "--device", "DEV-1"});
  ASSERT_EQ(update.exit_code, 0) << Describe(update);
  EXPECT_NE(update.out.find("UpdateSubscriptionInfo -> 0 (SOAP_OK)\n"), std::string::npos);
  // 21 (created) and the read-back's 22 (found) are both in the report.
  EXPECT_EQ(Field(update.out, "service status"), "22") << update.out;
  EXPECT_NE(update.out.find("ns1__UpdateSubscriptionInfo.status=21"), std::string::npos);
  // Kept to compare with what get-subscription reports.
  std::string id = Field(update.out, "subscription id");

  ProcessResult get = Run({"get-subscription", "--email", "ada@example.org", "--password", "pw1",
                           "--key", "KEY-1", "--device-capacity", "4"});
  ASSERT_EQ(get.exit_code, 0) << Describe(get);
  EXPECT_EQ(Field(get.out, "service status"), "22") << get.out;
  EXPECT_EQ(Field(get.out, "subscription id"), id);
  EXPECT_EQ(Field(get.out, "product id"), "7");
  // No capacity option is given, so the platform buffer is 256 bytes.
  EXPECT_EQ(Field(get.out, "platform"), "\"Linux\" (5 of 256 bytes)");
  // Appended buffers are cut to their capacity - 1.
  EXPECT_EQ(Field(get.out, "device id"), "\"DEV\" (3 of 4 bytes)");
}

TEST_F(ServiceTest, SubscriptionServiceDownIsASoapStatus) {
  // A port picked but never listened on, so the connection is refused: SOAP_TCP_ERROR (20), and
  // the service status is left unwritten.
  uint16_t closed = testsupport::FreePort();
  testsupport::WriteFile(dir_.File("WebServices.ini"),
                         "[SubscriptionServices]\naddress=http://127.0.0.1:" +
                             std::to_string(closed) + "/x\n");
  ProcessResult r = Run({"update-subscription", "--email", "a", "--password", "b", "--key", "c"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.out.find("UpdateSubscriptionInfo -> 20 (SOAP_TCP_ERROR)\n"
                       "  service status: (not written)\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SOAP problem: 20 : SOAP_TCP_ERROR"), std::string::npos) << r.out;
}

TEST_F(ServiceTest, AccountCreatedThenRefusedWithAWrongPassword) {
  StartService("account_service", "AccountServices", "/KelmUserServices/AccountMngt");
  ProcessResult created = Run({"update-user", "--email", "ada@example.org", "--password", "pw1",
                               "--first-name", "Ada", "--zip", "10115", "--phone", "555"});
  ASSERT_EQ(created.exit_code, 0) << Describe(created);
  EXPECT_NE(created.out.find("UpdateUserInfo -> 0 (SOAP_OK)\n  service status: 1\n"),
            std::string::npos) << created.out;
  EXPECT_NE(created.out.find("UserInfoResponse.status=1 ,Description: account created"),
            std::string::npos) << created.out;
  // The trace's scrambled passwords (two hex digits per character and the
  // salt) are masked: anyone with the codec key could undo them.
  EXPECT_NE(created.out.find("Password: ********   NewPassword: **   firstName: "),
            std::string::npos) << created.out;

  ProcessResult refused = Run({"update-user", "--email", "ada@example.org", "--password",
                               "wrong", "--text-capacity", "200"});
  // The SOAP call itself succeeds, so the exit status is 0; the refusal shows only as service
  // status -3.
  ASSERT_EQ(refused.exit_code, 0) << Describe(refused);
  EXPECT_EQ(Field(refused.out, "service status"), "-3") << refused.out;
  // The library keeps ten bytes free: 190 characters of the text arrive.
  EXPECT_NE(refused.out.find("result text (190 of 200 bytes)"), std::string::npos)
      << refused.out;
}

// --- the host's own WinINet handles: header queries and the proxy tests ------------

const char kOkReply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
    "Connection: close\r\n\r\nhello";

// The reply is captured by value, so the handler stays valid after this function returns.
testsupport::LoopbackServer::Handler Answer(const std::string& reply) {
  return [reply](testsupport::Connection& c) {
    c.ReadHttpRequest();
    c.Write(reply);
  };
}

TEST(HostcliHttp, HttpAnswerNamesTheLevelAndTheBufferRule) {
  testsupport::LoopbackServer server(Answer(kOkReply));
  ASSERT_TRUE(server.ok());
  // --number asks for the numeric form of the status code.
  ProcessResult code = Hostcli({"http-answer", "--url", server.url("/"), "--query", "status-code",
                                "--number"});
  ASSERT_EQ(code.exit_code, 0) << Describe(code);
  EXPECT_EQ(Field(code.out, "answer"), "200") << code.out;

  ProcessResult type = Hostcli({"http-answer", "--url", server.url("/"), "--query",
                                "content-type"});
  ASSERT_EQ(type.exit_code, 0) << Describe(type);
  EXPECT_EQ(Field(type.out, "answer"), "\"text/plain\"") << type.out;

  // Too small a buffer: failure, the size needed, and WinINet's error.
  ProcessResult small = Hostcli({"http-answer", "--url", server.url("/"), "--query",
                                 "content-type", "--capacity", "4"});
  EXPECT_EQ(small.exit_code, 1) << Describe(small);
  EXPECT_EQ(Field(small.out, "length"), "11") << small.out;
  EXPECT_EQ(Field(small.out, "last error"), "122 (ERROR_INSUFFICIENT_BUFFER)") << small.out;
}

// tinyproxy on a free port with basic authentication. SetProxySettings
// always asks port 80 of its server, so the proxy hands requests for
// "files.test" to an upstream of ours, a canned server on a free port.
class ProxyTest : public ::testing::Test {
 protected:
  // The upstream starts first because its port goes into the config; -d keeps tinyproxy in the
  // foreground so ChildProcess owns it. The Upstream line sends requests for "files.test" to the
  // canned server.
  void SetUp() override {
    upstream_ = std::make_unique<testsupport::LoopbackServer>(Answer(kOkReply));
    ASSERT_TRUE(upstream_->ok());
    port_ = testsupport::FreePort();
    testsupport::WriteFile(dir_.File("tinyproxy.conf"),
                           "Port " + std::to_string(port_) +
                               "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                               "LogLevel Critical\nBasicAuth demo s3cret\n"
                               "Upstream http 127.0.0.1:" + std::to_string(upstream_->port()) +
                               " \"files.test\"\n");
    proxy_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir_.File("tinyproxy.conf")});
    ASSERT_TRUE(testsupport::WaitForPort(port_)) << "tinyproxy did not start";
  }
  // Host and port that hostcli passes as --proxy.
  std::string proxy() const { return "127.0.0.1:" + std::to_string(port_); }

  TempDir dir_;
  uint16_t port_ = 0;
  std::unique_ptr<testsupport::LoopbackServer> upstream_;
  std::unique_ptr<testsupport::ChildProcess> proxy_;
};

TEST_F(ProxyTest, ProxyTestWithAndWithoutCredentials) {
  // The right Basic credentials pass the proxy, and the canned server answers 200.
  ProcessResult ok = Hostcli({"proxy-test", "--proxy", proxy(), "--server", "files.test",
                              "--path", "/a", "--user", "demo", "--password", "s3cret",
                              "--timeout", "5"});
  ASSERT_EQ(ok.exit_code, 0) << Describe(ok);
  EXPECT_NE(ok.out.find("SetProxySettings -> 0 (success)\n  status code: 200\n"
                        "  status text: \"OK\" (2 of 256 bytes)\n  text length: 2\n"
                        "  error code: 0 (none)\n"),
            std::string::npos) << ok.out;
  // The host's window is repainted at once, sent and posted.
  EXPECT_EQ(Field(ok.out, "window repaints"), "1 sent, 1 posted") << ok.out;
  // Exactly one request reached the upstream.
  EXPECT_EQ(upstream_->connections(), 1);

  // Without --user and --password the proxy refuses the request.
  ProcessResult refused = Hostcli({"proxy-test", "--proxy", proxy(), "--server", "files.test",
                                   "--timeout", "5"});
  EXPECT_EQ(refused.exit_code, 1) << Describe(refused);
#ifdef _WIN32
  // wine's WinINet sends an empty user name and password as credentials.
  const char* no_credentials = "401";
#else
  // 407 is the proxy's own authentication refusal.
  const char* no_credentials = "407";
#endif
  EXPECT_NE(refused.out.find(std::string("SetProxySettings -> 1 (failure)\n  status code: ") +
                             no_credentials + "\n"),
            std::string::npos) << refused.out;
  // The refused run never reached the upstream, so its count stays 1.
  EXPECT_EQ(upstream_->connections(), 1);
}

#ifndef _WIN32
// The platform layer's dialog handler; on Windows the system shows its own.
TEST_F(ProxyTest, SystemProxyTestAnswersTheCredentialDialog) {
  // Here the credentials come through the dialog handler options, not through --user and
  // --password.
  ProcessResult ok = Hostcli({"system-proxy-test", "--proxy", proxy(), "--host", "files.test",
                              "--path", "/a", "--path2", "/b", "--timeout", "5",
                              "--dialog-user", "demo", "--dialog-password", "s3cret"});
  ASSERT_EQ(ok.exit_code, 0) << Describe(ok);
  EXPECT_NE(ok.out.find("SetSystemProxySettings -> 0 (success)\n  status code: 200\n"),
            std::string::npos) << ok.out;
  EXPECT_EQ(Field(ok.out, "credential dialog"), "answered 1 time(s)");
  EXPECT_EQ(upstream_->connections(), 1);

  // No dialog answers are given, so the dialog counts as cancelled and the 407 stands.
  ProcessResult refused = Hostcli({"system-proxy-test", "--proxy", proxy(), "--host",
                                   "files.test", "--timeout", "5"});
  EXPECT_EQ(refused.exit_code, 1) << Describe(refused);
  EXPECT_EQ(Field(refused.out, "status code"), "407") << refused.out;
  EXPECT_EQ(Field(refused.out, "credential dialog"), "no handler (cancelled)");

  // Wrong credentials: tinyproxy answers 401 to them, which ends the test.
  ProcessResult wrong = Hostcli({"system-proxy-test", "--proxy", proxy(), "--host",
                                 "files.test", "--timeout", "5", "--dialog-user", "demo",
                                 "--dialog-password", "nope"});
  EXPECT_EQ(wrong.exit_code, 1) << Describe(wrong);
  EXPECT_EQ(Field(wrong.out, "status code"), "401") << wrong.out;
  // Neither refused run reached the upstream; only the first successful run did.
  EXPECT_EQ(upstream_->connections(), 1);
}
#endif  // _WIN32

}  // namespace
