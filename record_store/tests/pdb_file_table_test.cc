// The handle model and the file operations behind the exports, on files in a
// scratch folder.
#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_store/pdb_file_table.h"
#include "record_store/result_code.h"
#include "record_store/tests/table_checks.h"
#include "testsupport/testsupport.h"

namespace record_store {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class PDBFileTableTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // The names in the scratch folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
  PDBFileTable table_;  // a fresh table: as just after loading the library
};

TEST_F(PDBFileTableTest, HandlesCountFromOneAndFailedOpensTakeNoNumber) {
  MakeDatabase(Path("a.pdb"), {"a"});
  MakeDatabase(Path("b.pdb"), {"b"});
  int handle = -7;
  EXPECT_EQ(kCannotOpen, table_.Open(Path("missing.pdb").c_str(), &handle));
  EXPECT_EQ(-7, handle);
  EXPECT_EQ(kCannotOpen, table_.Create(Path("no/such/folder.pdb").c_str(), "CREA", "n", "TYPE", &handle));
  EXPECT_FALSE(testsupport::FileExists(Path("missing.pdb")));

  int a = 0, again = 0, b = 0;
  ASSERT_EQ(kDone, table_.Open(Path("a.pdb").c_str(), &a));
  EXPECT_EQ(1, a);
  ASSERT_EQ(kDone, table_.Open(Path("a.pdb").c_str(), &again));
  EXPECT_EQ(a, again);
  // An open file is found by what it is, not by how it was named: another
  // spelling of its path (in another case, where names ignore case) gives
  // its handle.
  ASSERT_EQ(kDone, table_.Open((dir_.path() + "/./a.pdb").c_str(), &b));
  EXPECT_EQ(a, b);
#ifdef _WIN32
  ASSERT_EQ(kDone, table_.Open((dir_.path() + "/A.PDB").c_str(), &b));
  EXPECT_EQ(a, b);
#endif
  const int next = 2;  // the number the next new file gets
  // CreatePDBFile on an open name gives its handle and leaves it alone.
  ASSERT_EQ(kDone, table_.Read(a));
  ASSERT_EQ(kDone, table_.Create(Path("a.pdb").c_str(), "XXXX", "other", "YYYY", &again));
  EXPECT_EQ(a, again);
  EXPECT_EQ((std::vector<std::string>{"a"}), RecordsInFile(Path("a.pdb")));

  // One close ends the handle for every caller.
  EXPECT_EQ(kDone, table_.Close(a));
  EXPECT_EQ(kHandleNotFound, table_.Close(a));
  EXPECT_EQ(kHandleNotFound, table_.Read(a));
  EXPECT_EQ(kHandleNotFound, table_.Write(a));
  EXPECT_EQ(kHandleNotFound, table_.Append(a, "x", 1));
  EXPECT_EQ(kHandleNotFound, table_.Insert(a, 0, "x", 1));
  EXPECT_EQ(kHandleNotFound, table_.Remove(a, 0));
  int length = 42;
  EXPECT_EQ(nullptr, table_.Get(a, 0, &length));
  EXPECT_EQ(42, length);  // not touched for an unknown handle

  // Reopening after the close gives a new, higher handle.
  ASSERT_EQ(kDone, table_.Open(Path("a.pdb").c_str(), &again));
  EXPECT_EQ(next, again);
  ASSERT_EQ(kDone, table_.Create(Path("c.pdb").c_str(), "CREA", "c", "TYPE", &handle));
  EXPECT_EQ(next + 1, handle);
}

TEST_F(PDBFileTableTest, CreateRefusesFieldsButStillRegistersTheFile) {
  static const struct {
    const char* creator;
    const char* name;
    const char* type;
    int expected;
    const char* stored_name;
    const char* stored_type;
    const char* stored_creator;
  } kCases[] = {
      {"CREA", "Contacts", "TYPE", kDone, "Contacts", "TYPE", "CREA"},
      {"CRE", "Contacts", "TYPE", kBadCreator, "Contacts", "TYPE", "NONE"},
      {"CREA", "a name of forty bytes, far too long here", "TYPE", kNameTooLong, "NoName", "TYPE", "CREA"},
      {"CREA", "Contacts", "TYPES", kBadType, "Contacts", "DATA", "CREA"},
      {"CR", "a name of forty bytes, far too long here", "TYPE", kNameTooLong, "NoName", "TYPE", "NONE"},
      {"CR", "a name of forty bytes, far too long here", "T", kBadType, "NoName", "DATA", "NONE"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    std::string path = Path("create" + std::to_string(n++) + ".pdb");
    SCOPED_TRACE(path);
    int handle = 0;
    EXPECT_EQ(c.expected, table_.Create(path.c_str(), c.creator, c.name, c.type, &handle));
    EXPECT_EQ(n, handle);
    ASSERT_EQ(kDone, table_.Write(handle));  // the handle is valid whatever the result
    std::string bytes = ReadFile(path);
    ASSERT_EQ(78u, bytes.size());
    EXPECT_EQ(std::string(c.stored_name), bytes.substr(0, bytes.find('\0')));
    EXPECT_EQ(c.stored_type, bytes.substr(60, 4));
    EXPECT_EQ(c.stored_creator, bytes.substr(64, 4));
    EXPECT_EQ(kDone, table_.Close(handle));
  }
}

TEST_F(PDBFileTableTest, CreateEmptiesAtOnceAndNothingElseWritesBeforeWritePDBFile) {
  std::string path = Path("full.pdb");
  MakeDatabase(path, {"one", "two"});
  int handle = 0;
  ASSERT_EQ(kDone, table_.Create(path.c_str(), "CREA", "n", "TYPE", &handle));
  EXPECT_EQ("", ReadFile(path));
  EXPECT_EQ(kReadFailed, table_.Read(handle));  // nothing to read yet
  ASSERT_EQ(kDone, table_.Append(handle, "new", 3));
  ASSERT_EQ(kDone, table_.Close(handle));
  EXPECT_EQ("", ReadFile(path));  // closing does not write
}

TEST_F(PDBFileTableTest, OpenReadsNothingAndWriteWithoutReadReplacesTheFile) {
  std::string path = Path("db.pdb");
  MakeDatabase(path, {"one", "two"});
  int handle = 0;
  ASSERT_EQ(kDone, table_.Open(path.c_str(), &handle));
  int length = 42;
  EXPECT_EQ(nullptr, table_.Get(handle, 0, &length));
  EXPECT_EQ(0, length);
  ASSERT_EQ(kDone, table_.Read(handle));
  ASSERT_EQ(kDone, table_.Read(handle));  // a second read adds the file's records again
  EXPECT_EQ(nullptr, table_.Get(handle, 4, &length));
  EXPECT_EQ(0, length);
  ASSERT_NE(nullptr, table_.Get(handle, 3, &length));
  EXPECT_EQ(3, length);
  ASSERT_EQ(kDone, table_.Write(handle));
  EXPECT_EQ((std::vector<std::string>{"one", "two", "one", "two"}), RecordsInFile(path));
  ASSERT_EQ(kDone, table_.Close(handle));

  ASSERT_EQ(kDone, table_.Open(path.c_str(), &handle));
  ASSERT_EQ(kDone, table_.Append(handle, "only", 4));
  ASSERT_EQ(kDone, table_.Write(handle));
  std::string bytes = ReadFile(path);
  EXPECT_EQ(std::string("NoName\0", 7), bytes.substr(0, 7));
  EXPECT_EQ("DATANONE", bytes.substr(60, 8));
  EXPECT_EQ((std::vector<std::string>{"only"}), RecordsInFile(path));
}

TEST_F(PDBFileTableTest, RecordCallsCheckLengthAndIndex) {
  int handle = 0;
  ASSERT_EQ(kDone, table_.Create(Path("r.pdb").c_str(), "CREA", "r", "TYPE", &handle));
  std::vector<char> data(65001, 'd');
  EXPECT_EQ(kIndexOutOfRange, table_.Insert(handle, 0, "x", 1));  // never into an empty list
  EXPECT_EQ(kRecordTooLong, table_.Append(handle, data.data(), 65001));
  EXPECT_EQ(kRecordTooLong, table_.Append(handle, data.data(), -1));
  ASSERT_EQ(kDone, table_.Append(handle, data.data(), 65000));
  ASSERT_EQ(kDone, table_.Append(handle, nullptr, 0));
  EXPECT_EQ(kRecordTooLong, table_.Insert(handle, 0, data.data(), 65001));
  EXPECT_EQ(kIndexOutOfRange, table_.Insert(handle, 2, "x", 1));  // the end is for AppendRecord
  EXPECT_EQ(kIndexOutOfRange, table_.Insert(handle, -1, "x", 1));
  EXPECT_EQ(kIndexOutOfRange, table_.Remove(handle, 2));
  EXPECT_EQ(kIndexOutOfRange, table_.Remove(handle, -1));
  int length = 42;
  EXPECT_EQ(nullptr, table_.Get(handle, -1, &length));
  EXPECT_EQ(0, length);
  ASSERT_EQ(kDone, table_.Write(handle));
  std::vector<std::string> records = RecordsInFile(Path("r.pdb"));
  ASSERT_EQ(2u, records.size());  // nothing of the refused calls was added
  EXPECT_EQ(65000u, records[0].size());
  EXPECT_EQ("", records[1]);
}

TEST_F(PDBFileTableTest, RecordAddressesStayWhileOtherRecordsMove) {
  int handle = 0;
  ASSERT_EQ(kDone, table_.Create(Path("m.pdb").c_str(), "CREA", "m", "TYPE", &handle));
  ASSERT_EQ(kDone, table_.Append(handle, "before", 6));
  ASSERT_EQ(kDone, table_.Append(handle, "kept", 4));
  int length = 0;
  const char* kept = static_cast<const char*>(table_.Get(handle, 1, &length));
  ASSERT_NE(nullptr, kept);
  // Enough appends to make any list storage grow several times.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(kDone, table_.Append(handle, "after", 5));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(kDone, table_.Insert(handle, 0, "front", 5));
  ASSERT_EQ(kDone, table_.Remove(handle, 100));  // "before"
  for (int i = 0; i < 50; ++i) ASSERT_EQ(kDone, table_.Remove(handle, 101));
  EXPECT_EQ("kept", std::string(kept, 4));
  EXPECT_EQ(kept, table_.Get(handle, 100, &length));
  EXPECT_EQ(4, length);
}

// A second name for the folder `target` while it lives: a symbolic link to
// it where the system makes one (on Windows a directory symbolic link, a
// junction's kin), else, under wine, a symbolic link of the host. It is
// taken away before the scratch folder is emptied, which would otherwise
// follow it on Windows.
class FolderLink {
 public:
  FolderLink(const std::string& target, const std::string& link) : link_(link) {
#ifdef _WIN32
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY |
                                 0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */) ||
        GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
      RemoveDirectoryA(link.c_str());
      testsupport::RunProcess({"ln", "-s", target, link});
      by_host_ = true;
    }
    made_ = GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    made_ = symlink(target.c_str(), link.c_str()) == 0;
#endif
  }
  ~FolderLink() {
#ifdef _WIN32
    if (by_host_) {
      testsupport::RunProcess({"rm", "-f", link_});
    } else {
      RemoveDirectoryA(link_.c_str());
    }
#else
    unlink(link_.c_str());
#endif
  }
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;

  // True when the link reaches the folder.
  bool made() const { return made_; }

 private:
  const std::string link_;
  bool made_ = false;
  [[maybe_unused]] bool by_host_ = false;  // Windows: made by the host's ln
};

TEST_F(PDBFileTableTest, FileReachedThroughALinkedFolderIsOneFile) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("real")));
  FolderLink linked(Path("real"), Path("linked"));
  ASSERT_TRUE(linked.made());
  ExpectOneFileThroughTwoPaths(table_, Path("linked/a.pdb"), Path("real/a.pdb"));
  ExpectOneFileThroughTwoPaths(table_, Path("real/b.pdb"), Path("linked/b.pdb"));
}

#ifndef _WIN32
// What follows needs POSIX: file-size limits, permission bits, symbolic
// links and other users, in child processes.
constexpr uid_t kNobody = 65534;

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs `body` in a child process and gives its exit code. `unprivileged`
// drops root's right to ignore permission bits (the child runs as nobody).
int InChild(const std::function<int()>& body, bool unprivileged = false) {
  pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(90);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A full disk: the file-size limit stops the write part way. The file keeps
// its old content, nothing is left beside it, and the handle and database
// are untouched, so the same write succeeds once there is room.
TEST_F(PDBFileTableTest, FailedWriteIsReportedAndLosesNothing) {
  std::string path = Path("db.pdb");
  MakeDatabase(path, {"old record"});
  const std::string old_bytes = ReadFile(path);
  int code = InChild([&] {
    PDBFileTable table;
    int handle = 0;
    if (table.Open(path.c_str(), &handle) != kDone || table.Read(handle) != kDone) return 10;
    std::string big(60000, 'b');
    for (int i = 0; i < 5; ++i) table.Append(handle, big.data(), static_cast<int>(big.size()));
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {100000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
    if (table.Write(handle) != kWriteFailed) return 12;
    if (table.error() != EFBIG) return 19;  // the cause: the file may grow no further
    if (ReadFile(path) != old_bytes) return 13;
    if (std::distance(std::filesystem::directory_iterator(dir_.path()),
                      std::filesystem::directory_iterator()) != 1) {
      return 14;  // a temporary file was left behind
    }
    int length = 0;
    if (table.Get(handle, 5, &length) == nullptr || length != 60000) return 15;
    if (table.Get(handle, 6, &length) != nullptr) return 16;
    limit.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 17;
    if (table.Write(handle) != kDone) return 18;
    return 0;
  });
  ASSERT_EQ(0, code);
  std::vector<std::string> records = RecordsInFile(path);
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ("old record", records[0]);
  EXPECT_EQ(std::string(60000, 'b'), records[5]);
}

TEST_F(PDBFileTableTest, WriteKeepsPermissionBitsAndSymbolicLinks) {
  std::string path = Path("perm.pdb");
  MakeDatabase(path, {"x"});
  ASSERT_EQ(0, chmod(path.c_str(), 0604));
  ASSERT_EQ(0, symlink(path.c_str(), Path("link.pdb").c_str()));
  ino_t before = Inode(path);

  int handle = 0;
  ASSERT_EQ(kDone, table_.Open(Path("link.pdb").c_str(), &handle));
  ASSERT_EQ(kDone, table_.Read(handle));
  ASSERT_EQ(kDone, table_.Append(handle, "y", 1));
  ASSERT_EQ(kDone, table_.Write(handle));

  struct stat st;
  ASSERT_EQ(0, lstat(Path("link.pdb").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  EXPECT_NE(before, st.st_ino);  // new content came in whole, under the old name
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), RecordsInFile(path));
  // The handle now reads the new file.
  ASSERT_EQ(kDone, table_.Read(handle));
  int length = 0;
  EXPECT_NE(nullptr, table_.Get(handle, 3, &length));
}
#endif  // _WIN32

// A handle addresses the file it was opened on: a host that changes its
// current folder between opening and writing still writes that file, not
// the file of the same name in the new folder.
TEST_F(PDBFileTableTest, HandleKeepsItsFileWhenTheCurrentFolderChanges) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("first")));
  ASSERT_TRUE(std::filesystem::create_directory(Path("second")));
  MakeDatabase(Path("first/opened.pdb"), {"first"});
  MakeDatabase(Path("second/opened.pdb"), {"second"});
  const std::string second_bytes = ReadFile(Path("second/opened.pdb"));
  int opened = 0, created = 0;
  {
    testsupport::ScopedChdir in_first(Path("first"));
    ASSERT_EQ(kDone, table_.Open("opened.pdb", &opened));
    ASSERT_EQ(kDone, table_.Create("created.pdb", "CREA", "c", "TYPE", &created));
  }
  testsupport::ScopedChdir in_second(Path("second"));
  ASSERT_EQ(kDone, table_.Read(opened));
  ASSERT_EQ(kDone, table_.Append(opened, "added", 5));
  ASSERT_EQ(kDone, table_.Write(opened));
  ASSERT_EQ(kDone, table_.Append(created, "new", 3));
  ASSERT_EQ(kDone, table_.Write(created));

  EXPECT_EQ((std::vector<std::string>{"first", "added"}), RecordsInFile(Path("first/opened.pdb")));
  EXPECT_EQ((std::vector<std::string>{"new"}), RecordsInFile(Path("first/created.pdb")));
  EXPECT_EQ(second_bytes, ReadFile(Path("second/opened.pdb")));
  EXPECT_FALSE(testsupport::FileExists(Path("second/created.pdb")));
}

#ifdef _WIN32
// Windows replaces no file that another program holds without delete
// sharing: the write says so, the old file stays as it was, no temporary
// file is left, and the same write goes through once the file is let go.
TEST_F(PDBFileTableTest, FileHeldWithoutDeleteSharingKeepsTheOldFile) {
  const std::string path = Path("held.pdb");
  MakeDatabase(path, {"old"});
  const std::string old_bytes = ReadFile(path);
  int handle = 0;
  ASSERT_EQ(kDone, table_.Open(path.c_str(), &handle));
  ASSERT_EQ(kDone, table_.Read(handle));
  ASSERT_EQ(kDone, table_.Append(handle, "new", 3));
  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  EXPECT_EQ(kWriteFailed, table_.Write(handle));
  EXPECT_EQ(ERROR_SHARING_VIOLATION, table_.error());
  CloseHandle(other);
  EXPECT_EQ(old_bytes, ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"held.pdb"}), Names());
  ASSERT_EQ(kDone, table_.Write(handle));
  EXPECT_EQ((std::vector<std::string>{"old", "new"}), RecordsInFile(path));
}

// Indexers, scanners and backup agents open files with delete sharing, for
// reading or for no access at all: a save goes through while they hold the
// file, and once they let the old file go nothing of it is left.
TEST_F(PDBFileTableTest, FileHeldWithDeleteSharingIsReplaced) {
  const std::string path = Path("scanned.pdb");
  for (DWORD access : {DWORD{0}, DWORD{GENERIC_READ}}) {
    SCOPED_TRACE(access);
    MakeDatabase(path, {"old"});
    int handle = 0;
    ASSERT_EQ(kDone, table_.Open(path.c_str(), &handle));
    ASSERT_EQ(kDone, table_.Read(handle));
    ASSERT_EQ(kDone, table_.Append(handle, "new", 3));
    HANDLE scanner = CreateFileA(path.c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, scanner);
    EXPECT_EQ(kDone, table_.Write(handle));
    EXPECT_EQ((std::vector<std::string>{"old", "new"}), RecordsInFile(path));
    CloseHandle(scanner);
    ASSERT_EQ(kDone, table_.Close(handle));
    EXPECT_EQ((std::vector<std::string>{"scanned.pdb"}), Names());
  }
}

// An access control list that lets the current user alone in, protected
// from the folder's inheritance.
std::string ExplicitAcl() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::vector<uint8_t> buffer(256);
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                                &size);
  CloseHandle(token);
  char* sid = nullptr;
  if (!ok || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return "";
  }
  std::string acl = std::string("D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  return acl;
}

// The access control list of the file at `path`, as text; empty on failure.
std::string AclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  char* text = nullptr;
  std::string acl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    acl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return acl;
}

// A host that gave its database an access control list of its own and hid
// it keeps both through every save, although the new content comes in a
// new file that its folder would give other permissions.
TEST_F(PDBFileTableTest, AccessControlListAndAttributesSurviveASave) {
  const std::string path = Path("guarded.pdb");
  MakeDatabase(path, {"old"});
  MakeDatabase(Path("plain.pdb"), {"old"});
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      ExplicitAcl().c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  HANDLE file = CreateFileA(path.c_str(), WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_TRUE(SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor));
  CloseHandle(file);
  LocalFree(descriptor);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::string acl = AclOf(path);
  ASSERT_FALSE(acl.empty());
  ASSERT_NE(AclOf(Path("plain.pdb")), acl);  // not what the folder gives a new file

  int handle = 0;
  ASSERT_EQ(kDone, table_.Open(path.c_str(), &handle));
  ASSERT_EQ(kDone, table_.Read(handle));
  for (const char* record : {"one", "two"}) {
    ASSERT_EQ(kDone, table_.Append(handle, record, 3));
    ASSERT_EQ(kDone, table_.Write(handle));
    EXPECT_EQ(acl, AclOf(path));
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  }
  EXPECT_EQ((std::vector<std::string>{"old", "one", "two"}), RecordsInFile(path));
}
#endif  // _WIN32

#ifndef _WIN32
// Permission checks need a user that root's rights do not cover: the body
// runs as nobody in a child, in a folder that nobody owns.
class PDBFileTableUnprivilegedTest : public PDBFileTableTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
    folder_ = Path("nobody");
    ASSERT_EQ(0, mkdir(folder_.c_str(), 0755));
    file_ = folder_ + "/db.pdb";
    MakeDatabase(file_, {"old"});
    if (getuid() == 0) {
      ASSERT_EQ(0, chown(folder_.c_str(), kNobody, kNobody));
      ASSERT_EQ(0, chown(file_.c_str(), kNobody, kNobody));
    }
  }

  std::string folder_;
  std::string file_;
};

TEST_F(PDBFileTableUnprivilegedTest, ReadOnlyFileDoesNotOpenOrWrite) {
  ASSERT_EQ(0, chmod(file_.c_str(), 0444));
  int code = InChild([&] {
    PDBFileTable table;
    int handle = 0;
    if (table.Open(file_.c_str(), &handle) != kCannotOpen) return 10;
    if (table.error() != EACCES) return 20;  // the cause: no permission
    if (chmod(file_.c_str(), 0644) != 0) return 11;
    if (table.Open(file_.c_str(), &handle) != kDone || handle != 1) return 12;
    if (table.Read(handle) != kDone || table.Append(handle, "new", 3) != kDone) return 13;
    // The file turns read-only while open: the write is refused and the
    // handle keeps its database for a later try.
    if (chmod(file_.c_str(), 0444) != 0) return 14;
    if (table.Write(handle) != kCannotOpen) return 15;
    if (table.error() != EACCES) return 21;
    int length = 0;
    if (table.Get(handle, 1, &length) == nullptr || length != 3) return 16;
    if (chmod(file_.c_str(), 0644) != 0) return 17;
    if (table.Write(handle) != kDone) return 18;
    return 0;
  }, /*unprivileged=*/true);
  ASSERT_EQ(0, code);
  EXPECT_EQ((std::vector<std::string>{"old", "new"}), RecordsInFile(file_));
}

TEST_F(PDBFileTableUnprivilegedTest, FolderWithoutRoomForANewFileIsRewrittenInPlace) {
  ASSERT_EQ(0, chmod(folder_.c_str(), 0555));
  ino_t before = Inode(file_);
  int code = InChild([&] {
    PDBFileTable table;
    int handle = 0;
    if (table.Open(file_.c_str(), &handle) != kDone || table.Read(handle) != kDone) return 10;
    if (table.Append(handle, "new", 3) != kDone) return 11;
    return table.Write(handle) == kDone ? 0 : 12;
  }, /*unprivileged=*/true);
  ASSERT_EQ(0, code);
  EXPECT_EQ(before, Inode(file_));
  EXPECT_EQ((std::vector<std::string>{"old", "new"}), RecordsInFile(file_));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder_),
                             std::filesystem::directory_iterator()));
}

// The rewrite in place meets a full disk (here the file-size limit) before it
// touches the old content: 9, the file as it was, and the same write
// succeeds once there is room.
TEST_F(PDBFileTableUnprivilegedTest, RewriteInPlaceWithoutRoomKeepsTheOldFile) {
  ASSERT_EQ(0, chmod(folder_.c_str(), 0555));
  const std::string old_bytes = ReadFile(file_);
  int code = InChild([&] {
    PDBFileTable table;
    int handle = 0;
    if (table.Open(file_.c_str(), &handle) != kDone || table.Read(handle) != kDone) return 10;
    std::string big(60000, 'b');
    for (int i = 0; i < 5; ++i) table.Append(handle, big.data(), static_cast<int>(big.size()));
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {100000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
    if (table.Write(handle) != kWriteFailed) return 12;
    // The cause is the size limit met at the reservation, not the refusal
    // of a new file in the folder that the save went round first.
    if (table.error() != EFBIG) return 16;
    if (ReadFile(file_) != old_bytes) return 13;
    limit.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 14;
    return table.Write(handle) == kDone ? 0 : 15;
  }, /*unprivileged=*/true);
  ASSERT_EQ(0, code);
  std::vector<std::string> records = RecordsInFile(file_);
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ("old", records[0]);
}

#endif  // _WIN32

}  // namespace
}  // namespace record_store
