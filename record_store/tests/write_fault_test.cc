// Saves that fail part way, through a file system that passes every call to
// the real one until it is told to fail one of them (SQLite's aSyscall table,
// LevelDB's fault-injection Env): the old file survives every failure it can
// survive, and what a save reports says what became of it.
#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_store/file_system.h"
#include "record_store/pdb_file_table.h"
#include "record_store/result_code.h"
#include "testsupport/testsupport.h"

namespace record_store {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// The causes a test gives the failures it makes, in the platform's numbers.
#ifdef _WIN32
constexpr Error kDiskFull = ERROR_DISK_FULL;
constexpr Error kDenied = ERROR_ACCESS_DENIED;
#else
constexpr Error kDiskFull = ENOSPC;
constexpr Error kDenied = EACCES;
#endif

// The operations a test can fail, and the names they go by in the log.
enum class Op {
  kNone, kOpen, kCreateTemp, kWrite, kReserve, kTruncate, kSyncData, kReplace, kSyncFolder
};

const char* Name(Op op) {
  switch (op) {
    case Op::kNone: return "none";
    case Op::kOpen: return "open";
    case Op::kCreateTemp: return "create-temp";
    case Op::kWrite: return "write";
    case Op::kReserve: return "reserve";
    case Op::kTruncate: return "truncate";
    case Op::kSyncData: return "sync-data";
    case Op::kReplace: return "replace";
    case Op::kSyncFolder: return "sync-folder";
  }
  return "?";
}

class FaultyFileSystem : public FileSystem {
 public:
  // From now on the `nth` call (1 = the next) of `op` fails with `error`,
  // without reaching the real file system.
  void Fail(Op op, int nth, Error error = kDiskFull) {
    fail_ = op;
    countdown_ = nth;
    fail_error_ = error;
  }
  // Every call of `op` fails with `error`.
  void Refuse(Op op, Error error = kDenied) {
    refused_ = op;
    refused_error_ = error;
  }

  // Every operation that reached the real file system, in order; the file a
  // file operation went to is told by "temp" (beside the database) or "file".
  std::vector<std::string>& log() { return log_; }

  // 0 when `op` may go on to the real file system, else the error it fails with.
  Error Pass(Op op, const char* which) {
    if (op == refused_) return refused_error_;
    if (op == fail_ && --countdown_ == 0) return fail_error_;
    log_.push_back(std::string(Name(op)) + (which[0] ? " " : "") + which);
    return kNoError;
  }

  Error FullPath(const std::string& name, std::string* path) override {
    return real_->FullPath(name, path);
  }
  std::unique_ptr<File> OpenExisting(const std::string& path, Error* error) override {
    if ((*error = Pass(Op::kOpen, ""))) return nullptr;
    return Wrap(real_->OpenExisting(path, error), "file");
  }
  std::unique_ptr<File> OpenAlways(const std::string& path, Error* error) override {
    return Wrap(real_->OpenAlways(path, error), "file");
  }
  std::unique_ptr<File> CreateTempBeside(const std::string& path, std::string* temp,
                                         Error* error) override {
    if ((*error = Pass(Op::kCreateTemp, ""))) return nullptr;
    return Wrap(real_->CreateTempBeside(path, temp, error), "temp");
  }
  Error Replace(const std::string& from, const std::string& to) override {
    if (Error error = Pass(Op::kReplace, "")) return error;
    return real_->Replace(from, to);
  }
  Error SyncFolder(const std::string& path) override {
    if (Error error = Pass(Op::kSyncFolder, "")) return error;
    return real_->SyncFolder(path);
  }
  Error Remove(const std::string& path) override { return real_->Remove(path); }

 private:
  class FaultyFile : public File {
   public:
    FaultyFile(FaultyFileSystem* fs, std::unique_ptr<File> real, const char* which)
        : fs_(fs), real_(std::move(real)), which_(which) {}
    Error ReadAt(uint64_t offset, void* data, size_t size) override {
      return real_->ReadAt(offset, data, size);
    }
    Error WriteAt(uint64_t offset, const void* data, size_t size) override {
      if (Error error = fs_->Pass(Op::kWrite, which_)) return error;
      return real_->WriteAt(offset, data, size);
    }
    Error Size(uint64_t* size) override { return real_->Size(size); }
    Error Reserve(uint64_t size) override {
      if (Error error = fs_->Pass(Op::kReserve, which_)) return error;
      return real_->Reserve(size);
    }
    Error Truncate(uint64_t size) override {
      if (Error error = fs_->Pass(Op::kTruncate, which_)) return error;
      return real_->Truncate(size);
    }
    Error SyncData() override {
      if (Error error = fs_->Pass(Op::kSyncData, which_)) return error;
      return real_->SyncData();
    }
    Error Id(FileId* id) override { return real_->Id(id); }

   private:
    FaultyFileSystem* fs_;
    std::unique_ptr<File> real_;
    const char* which_;
  };

  std::unique_ptr<File> Wrap(std::unique_ptr<File> real, const char* which) {
    if (real == nullptr) return nullptr;
    return std::make_unique<FaultyFile>(this, std::move(real), which);
  }

  FileSystem* real_ = FileSystem::Default();
  std::vector<std::string> log_;
  Op fail_ = Op::kNone;
  Op refused_ = Op::kNone;
  int countdown_ = 0;
  Error fail_error_ = kNoError;
  Error refused_error_ = kNoError;
};

class WriteFaultTest : public ::testing::Test {
 protected:
  // A database file of a few records on disk, open and read in a table over
  // the faulty file system, then grown to more than one batch of writes.
  void SetUp() override {
    path_ = dir_.File("db.pdb");
    {
      PDBFileTable maker;
      int handle = 0;
      ASSERT_EQ(kDone, maker.Create(path_.c_str(), "TEST", "faults", "DATA", &handle));
      ASSERT_EQ(kDone, maker.Append(handle, "old record", 10));
      ASSERT_EQ(kDone, maker.Write(handle));
    }
    old_bytes_ = ReadFile(path_);
    ASSERT_EQ(kDone, table_.Open(path_.c_str(), &handle_));
    ASSERT_EQ(kDone, table_.Read(handle_));
    const std::string big(60000, 'b');
    for (int i = 0; i < 40; ++i) {  // 2.4 MB: three batches
      ASSERT_EQ(kDone, table_.Append(handle_, big.data(), static_cast<int>(big.size())));
    }
    fs_.log().clear();
  }

  int Entries() const {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir_.path()),
                                          std::filesystem::directory_iterator()));
  }

  TempDir dir_;
  std::string path_;
  std::string old_bytes_;
  FaultyFileSystem fs_;
  PDBFileTable table_{&fs_};
  int handle_ = 0;
};

// Durability: the new content reaches the disk before it replaces the old,
// and the folder holding the replacement is synced after it.
TEST_F(WriteFaultTest, SaveSyncsTheNewContentBeforeTheRenameAndTheFolderAfter) {
  ASSERT_EQ(kDone, table_.Write(handle_));
  EXPECT_EQ((std::vector<std::string>{"open", "create-temp", "write temp", "write temp", "write temp",
                                      "sync-data temp", "replace", "sync-folder"}),
            fs_.log());
}

// Where the folder takes no new file, the old content is rewritten only once
// room for all of the new is reserved, and the result is synced.
TEST_F(WriteFaultTest, RewriteInPlaceReservesRoomBeforeTheFirstWrite) {
  fs_.Refuse(Op::kCreateTemp);
  ASSERT_EQ(kDone, table_.Write(handle_));
  EXPECT_EQ((std::vector<std::string>{"open", "reserve file", "write file", "write file", "write file",
                                      "truncate file", "sync-data file"}),
            fs_.log());
}

struct FaultCase {
  const char* name;
  bool in_place;  // the folder takes no temporary file (kDenied)
  Op op;          // fails the nth time with `cause`
  int nth;
  Error cause;
  int expected;
  bool old_file_kept;
};

class WriteFaultCaseTest : public WriteFaultTest,
                           public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WriteFaultCaseTest, FailedSaveReportsWhatBecameOfTheFile) {
  const FaultCase& c = GetParam();
  if (c.in_place) fs_.Refuse(Op::kCreateTemp, kDenied);
  fs_.Fail(c.op, c.nth, c.cause);
  EXPECT_EQ(c.expected, table_.Write(handle_));
  // The cause is that of the step that failed, not of an earlier step the
  // save went round (the folder refusing a temporary file).
  if (c.expected != kDone) {
    EXPECT_EQ(c.cause, table_.error());
  }
  if (c.old_file_kept) {
    EXPECT_EQ(old_bytes_, ReadFile(path_));
  } else if (c.expected == kDone) {
    EXPECT_NE(old_bytes_, ReadFile(path_));
  }
  EXPECT_EQ(1, Entries());  // no temporary file left behind

  // The database and the handle are as they were: the same save, with the
  // file system healthy again, stores every record.
  fs_.Fail(Op::kNone, 0);
  ASSERT_EQ(kDone, table_.Write(handle_));
  PDBFileTable reader;
  int handle = 0;
  ASSERT_EQ(kDone, reader.Open(path_.c_str(), &handle));
  ASSERT_EQ(kDone, reader.Read(handle));
  int length = 0;
  const char* first = static_cast<const char*>(reader.Get(handle, 0, &length));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("old record", std::string(first, length));
  EXPECT_NE(nullptr, reader.Get(handle, 40, &length));
  EXPECT_EQ(60000, length);
  EXPECT_EQ(nullptr, reader.Get(handle, 41, &length));
}

const FaultCase kFaultCases[] = {
    // No permission to write the file: nothing is touched.
    {"Denied", false, Op::kOpen, 1, kDenied, kCannotOpen, true},
    {"RenameFirstWrite", false, Op::kWrite, 1, kDiskFull, kWriteFailed, true},
    {"RenameMiddleWrite", false, Op::kWrite, 2, kDiskFull, kWriteFailed, true},
    {"RenameSync", false, Op::kSyncData, 1, kDiskFull, kWriteFailed, true},
    {"Rename", false, Op::kReplace, 1, kDenied, kWriteFailed, true},
    // The new content is in place already; only its durability is left to
    // the file system.
    {"RenameFolderSync", false, Op::kSyncFolder, 1, kDenied, kDone, false},
    // A full disk or a size limit shows at the reservation, before any byte
    // of the old content is touched.
    {"InPlaceReserve", true, Op::kReserve, 1, kDiskFull, kWriteFailed, true},
    // Past the reservation the old content is being overwritten: a failure
    // there loses it, and the result says so.
    {"InPlaceFirstWrite", true, Op::kWrite, 1, kDiskFull, kWriteDamaged, false},
    {"InPlaceMiddleWrite", true, Op::kWrite, 2, kDiskFull, kWriteDamaged, false},
    {"InPlaceTruncate", true, Op::kTruncate, 1, kDiskFull, kWriteDamaged, false},
    {"InPlaceSync", true, Op::kSyncData, 1, kDiskFull, kWriteDamaged, false},
};

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultCaseTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace record_store
