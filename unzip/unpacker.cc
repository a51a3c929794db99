#include "unzip/unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "unzip/central_directory.h"
#include "unzip/path_policy.h"
#include "unzip/platform.h"

namespace unzip {

namespace {

// Archive reads go in blocks this large; entries stream through without
// being held whole.
constexpr size_t kReadBlockSize = 1 << 20;
constexpr int kPasswordSize = 81;  // 80 characters and the terminator

enum MessageLevel { kInfo, kProblem };

namespace fs = std::filesystem;

bool IsInside(const fs::path& root, const fs::path& path) {
  auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return mismatch.first == root.end();
}

// Why a link whose target resolves lexically to `resolved` (components
// below `root`, the target folder's real path) may not be made, or null when
// it may. The target descends through what is already on disk only where
// that stays inside `root`: a link that was there before the extraction may
// point anywhere. Every link the extraction makes obeys the same rule, so in
// whatever order they come, each one resolves inside. `made` holds the
// links this extraction has made so far.
const char* LinkProblem(const fs::path& root, const PathComponents& resolved,
                        const std::set<fs::path>& made) {
  static const char kOutside[] = "link points outside the target folder";
  fs::path folder = root;
  for (const std::string& part : resolved) {
    folder /= part;
    std::error_code error;
    fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::exists(status)) return nullptr;  // the rest is still to come
    if (fs::is_symlink(status)) {
      fs::path real = fs::canonical(folder, error);
      if (error) {
        // A dangling link of ours leads to what is still to come.
        return made.count(folder) == 0 ? kOutside : nullptr;
      }
      if (!IsInside(root, real)) return kOutside;
      folder = real;
    } else if (!fs::is_directory(status)) {
      return nullptr;
    }
  }
  return nullptr;
}

// The result for an entry whose data could not be read, decided from what
// the archive says about the entry: PKWARE's strong encryption or a method
// that this libarchive cannot decode, a wrong password when an encrypted
// entry fails before its first byte with a password given, data that would
// run past the end of the file; otherwise the entry is damaged.
int DataFailureResult(const CentralEntry& central, bool encrypted, bool password_given,
                      bool data_seen) {
  constexpr uint16_t kStrongEncryption = 1 << 6;
  if (central.flags & kStrongEncryption) return kUnzipUnsupported;
  switch (central.method) {
    case 0:   // stored
    case 8:   // deflated
    case 99:  // WinZip AES, around one of the others
      break;
    case 12:  // bzip2
      if (archive_bzlib_version() == nullptr) return kUnzipUnsupported;
      break;
    case 14:  // lzma
    case 95:  // xz
      if (archive_liblzma_version() == nullptr) return kUnzipUnsupported;
      break;
    default:
      return kUnzipUnsupported;
  }
  if (encrypted && password_given && !data_seen) return kUnzipBadPassword;
  if (central.past_end) return kUnzipEndOfArchive;
  return kUnzipArchiveError;
}

// A short name of the entry's compression method, from the format name that
// libarchive sets per entry ("ZIP 2.0 (deflation)").
const char* MethodName(struct archive* in) {
  const char* format = archive_format_name(in);
  if (format == nullptr) return "Unknown";
  if (std::strstr(format, "deflation")) return "Defl:N";
  if (std::strstr(format, "uncompressed")) return "Stored";
  if (std::strstr(format, "bzip2")) return "BZip2";
  if (std::strstr(format, "lzma")) return "LZMA";
  if (std::strstr(format, "xz")) return "XZ";
  if (std::strstr(format, "zstd")) return "Zstd";
  return "Unknown";
}

class Unpacker {
 public:
  Unpacker(int include_count, char** include, int exclude_count, char** exclude,
           const DCL& options, USERFUNCTIONS* functions)
      : options_(options), functions_(functions) {
    for (int i = 0; include != nullptr && i < include_count; ++i) {
      if (include[i] != nullptr) include_.emplace_back(include[i]);
    }
    for (int i = 0; exclude != nullptr && i < exclude_count; ++i) {
      if (exclude[i] != nullptr) exclude_.emplace_back(exclude[i]);
    }
  }
  ~Unpacker() {
    if (in_ != nullptr) archive_read_free(in_);
    if (out_ != nullptr) archive_write_free(out_);
  }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  int Run();

 private:
  void Say(MessageLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Note(int result) { result_ = std::max(result_, result); }
  // A wrong password skips the entry; it decides the result only when
  // nothing else could be extracted.
  void NoteEntryFailure(int result) {
    if (result == kUnzipBadPassword) {
      ++bad_passwords_;
      result = kUnzipWarning;
    }
    Note(result);
  }
  bool Selected(const char* name) const;
  bool OpenArchive();
  bool PrepareTarget();
  bool Writes() const { return !options_.test_only && !options_.to_stdout; }
  void ReportEntry(struct archive_entry* entry, const char* name, const CentralEntry& central);
  void ListEntry(struct archive_entry* entry, const char* name);
  // Decides whether an existing file at `path` is replaced. False: keep it.
  bool MayReplace(const std::string& path, const struct stat& existing, time_t entry_time);
  bool AskPassword(const char* name);
  // Copies the current entry's data to the open file (or the print callback,
  // or nowhere when testing). Returns kUnzipOk or the entry's error; data
  // that does not match its CRC-32 or its recorded sizes is an error.
  int CopyData(struct archive_entry* entry, const CentralEntry& central, const char* name,
               int64_t declared_size, bool to_file);
  void ProcessEntry(struct archive_entry* entry);
  void Refuse(const char* stored, const char* reason) {
    Say(kProblem, "warning: refused %s: %s\n", stored, reason);
    Note(kUnzipWarning);
  }
  // A name for a new file in the folder of the entry whose components are
  // given, where nothing is yet.
  std::string TemporaryBeside(const PathComponents& components);
  // Moves the written file `from` to its place `to`.
  bool MoveIntoPlace(const std::string& from, const std::string& to);
  static const char* Passphrase(struct archive*, void* self);

  DCL options_;
  USERFUNCTIONS* functions_;
  std::vector<std::string> include_;
  std::vector<std::string> exclude_;
  struct archive* in_ = nullptr;
  struct archive* out_ = nullptr;
  std::string target_;  // "" or an absolute folder with no symbolic link in it
  fs::path root_;       // the real path of the folder the entries land in
  std::set<fs::path> made_links_;  // links this extraction made, below root_
  int result_ = kUnzipOk;
  bool stop_ = false;
  bool replace_all_ = false;
  bool replace_none_ = false;
  bool cancel_all_passwords_ = false;
  std::string password_;
  bool password_handed_ = false;
  unsigned long matched_ = 0;
  unsigned long done_ = 0;
  unsigned long bad_passwords_ = 0;
  unsigned long total_size_ = 0;
  unsigned long total_compressed_ = 0;
  CentralDirectory central_;
  unsigned long temporaries_ = 0;
  unsigned long temporary_salt_ = static_cast<unsigned long>(std::time(nullptr)) ^
                                  static_cast<unsigned long>(getpid()) << 16;
};

void Unpacker::Say(MessageLevel level, const char* format, ...) {
  if (functions_ == nullptr || functions_->print == nullptr) return;
  if (options_.quiet >= 2 || (options_.quiet == 1 && level == kInfo)) return;
  char text[PATH_MAX + 256];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<size_t>(length) >= sizeof text) length = sizeof text - 1;
  functions_->print(text, static_cast<unsigned long>(length));
}

bool Unpacker::Selected(const char* name) const {
  bool fold_case = options_.case_insensitive != 0;
  bool included = include_.empty();
  for (const std::string& pattern : include_) {
    if (MatchesPattern(pattern.c_str(), name, fold_case)) {
      included = true;
      break;
    }
  }
  if (!included) return false;
  for (const std::string& pattern : exclude_) {
    if (MatchesPattern(pattern.c_str(), name, fold_case)) return false;
  }
  return true;
}

const char* Unpacker::Passphrase(struct archive*, void* self) {
  // libarchive asks until it gets null; each entry's password is offered once.
  auto* unpacker = static_cast<Unpacker*>(self);
  if (unpacker->password_handed_ || unpacker->password_.empty()) return nullptr;
  unpacker->password_handed_ = true;
  return unpacker->password_.c_str();
}

bool Unpacker::OpenArchive() {
  const char* name = options_.archive_name;
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
    Say(kProblem, "error: cannot find archive %s\n", name);
    return false;
  }
  in_ = archive_read_new();
  if (in_ == nullptr) return false;
  // The central directory decides what the archive holds, as it does for
  // every zip tool; data hidden between entries is never looked at.
  archive_read_support_format_zip_seekable(in_);
  archive_read_set_passphrase_callback(in_, this, &Unpacker::Passphrase);
  if (archive_read_open_filename(in_, name, kReadBlockSize) != ARCHIVE_OK) {
    Say(kProblem, "error: %s is not a zip archive: %s\n", name, archive_error_string(in_));
    return false;
  }
  return true;
}

bool Unpacker::PrepareTarget() {
  int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
              ARCHIVE_EXTRACT_SECURE_SYMLINKS;
  const char* folder = options_.target_folder;
  if (folder != nullptr && folder[0] != '\0') {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Entries are written below the folder's real path, so that the check
    // for symbolic links covers only what the archive adds.
    target_ = FullFolderPath(folder);
    if (target_.empty()) {
      Say(kProblem, "error: cannot create target folder %s: %s\n", folder, std::strerror(errno));
      return false;
    }
    if (target_.back() != '/' && target_.back() != '\\') target_ += '/';
  } else {
    flags |= ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  }
  std::error_code error;
  root_ = fs::canonical(target_.empty() ? fs::path(".") : fs::path(target_), error);
  if (error) {
    Say(kProblem, "error: cannot find the target folder: %s\n", error.message().c_str());
    return false;
  }
  if (!Writes()) return true;
  out_ = archive_write_disk_new();
  if (out_ == nullptr) return false;
  archive_write_disk_set_options(out_, flags);
  return true;
}

// Per mille saved by compression, as the interface reports it.
unsigned RatioPermille(uint64_t size, uint64_t compressed) {
  if (size == 0 || compressed >= size) return 0;
  return static_cast<unsigned>(1000 - compressed * 1000 / size);
}

void Unpacker::ReportEntry(struct archive_entry* entry, const char* name,
                           const CentralEntry& central) {
  if (functions_ == nullptr || functions_->send_application_message == nullptr) return;
  time_t mtime = archive_entry_mtime(entry);
  struct tm local = {};
  localtime_r(&mtime, &local);
  std::string shown(name);
  char method[16];
  std::snprintf(method, sizeof method, "%s", MethodName(in_));
  uint64_t size = static_cast<uint64_t>(std::max<int64_t>(archive_entry_size(entry), 0));
  functions_->send_application_message(
      static_cast<unsigned long>(size), static_cast<unsigned long>(central.compressed_size),
      RatioPermille(size, central.compressed_size), static_cast<unsigned>(local.tm_mon + 1),
      static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_year + 1900),
      static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min), ' ',
      &shown[0], method, central.crc,
      static_cast<char>(archive_entry_is_encrypted(entry) ? 1 : 0));
}

void Unpacker::ListEntry(struct archive_entry* entry, const char* name) {
  time_t mtime = archive_entry_mtime(entry);
  struct tm local = {};
  localtime_r(&mtime, &local);
  Say(kInfo, "%9lld  %-6s  %04d-%02d-%02d %02d:%02d  %s\n",
      static_cast<long long>(std::max<int64_t>(archive_entry_size(entry), 0)),
      MethodName(in_), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
      local.tm_min, name);
}

bool Unpacker::MayReplace(const std::string& path, const struct stat& existing,
                          time_t entry_time) {
  if ((options_.freshen || options_.extract_only_newer) && entry_time <= existing.st_mtime) {
    return false;
  }
  if (options_.overwrite || replace_all_) return true;
  if (replace_none_ || !options_.prompt_to_overwrite || functions_ == nullptr ||
      functions_->replace == nullptr) {
    return false;
  }
  std::string name = path;
  switch (functions_->replace(&name[0])) {
    case 1:
    case kReplaceYes:
      return true;
    case kReplaceAll:
      replace_all_ = true;
      return true;
    case kReplaceNone:
      replace_none_ = true;
      return false;
    default:
      return false;
  }
}

bool Unpacker::AskPassword(const char* name) {
  password_.clear();
  password_handed_ = false;
  if (cancel_all_passwords_ || functions_ == nullptr || functions_->password == nullptr) {
    return false;
  }
  char buffer[kPasswordSize] = {};
  int answer = functions_->password(buffer, kPasswordSize, "Enter password for: ", name);
  buffer[kPasswordSize - 1] = '\0';
  if (answer == kPasswordCancelAll) cancel_all_passwords_ = true;
  if (answer == kPasswordCancel || answer == kPasswordCancelAll || buffer[0] == '\0') {
    return false;
  }
  password_ = buffer;
  std::memset(buffer, 0, sizeof buffer);
  return true;
}

int Unpacker::CopyData(struct archive_entry* entry, const CentralEntry& central,
                       const char* name, int64_t declared_size, bool to_file) {
  int64_t end = 0;
  bool data_seen = false;
  for (;;) {
    const void* block;
    size_t size;
    la_int64_t offset;
    int status = archive_read_data_block(in_, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // A warning here means the data is not what the archive recorded for it
    // (CRC-32, sizes): the entry is damaged, as "unzip -t" would say.
    if (status != ARCHIVE_OK) {
      Say(kProblem, "error: %s: %s\n", name, archive_error_string(in_));
      if (status == ARCHIVE_FATAL) stop_ = true;
      if (status == ARCHIVE_WARN) return kUnzipArchiveError;
      return DataFailureResult(central, archive_entry_is_data_encrypted(entry) != 0,
                               !password_.empty(), data_seen);
    }
    data_seen = true;
    if (declared_size >= 0 && offset + static_cast<int64_t>(size) > declared_size) {
      Say(kProblem, "error: %s holds more than its declared %lld bytes\n", name,
          static_cast<long long>(declared_size));
      return kUnzipArchiveError;
    }
    if (to_file) {
      if (archive_write_data_block(out_, block, size, offset) < ARCHIVE_OK) {
        int error = archive_errno(out_);
        Say(kProblem, "error: cannot write %s: %s\n", name, archive_error_string(out_));
        if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
          stop_ = true;
          return kUnzipDiskFull;
        }
        return kUnzipArchiveError;
      }
    } else if (options_.to_stdout && size > 0 && functions_ != nullptr &&
               functions_->print != nullptr) {
      functions_->print(static_cast<char*>(const_cast<void*>(block)),
                        static_cast<unsigned long>(size));
    }
    end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
  }
  if (declared_size >= 0 && end != declared_size) {
    Say(kProblem, "error: %s holds %lld bytes, not its declared %lld\n", name,
        static_cast<long long>(end), static_cast<long long>(declared_size));
    return kUnzipArchiveError;
  }
  return kUnzipOk;
}

void Unpacker::ProcessEntry(struct archive_entry* entry) {
  const char* stored = archive_entry_pathname(entry);
  if (stored == nullptr) {
    // libarchive read the name but this system's character set cannot hold it.
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
      Say(kProblem, "warning: refused %s: name cannot be written in this system's code page\n",
          utf8);
    } else {
      Say(kProblem, "warning: skipped an entry whose name cannot be read\n");
    }
    Note(kUnzipWarning);
    return;
  }
  if (!Selected(stored)) return;
  ++matched_;
  int64_t declared_size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  if (declared_size > 0) total_size_ += static_cast<unsigned long>(declared_size);
  CentralEntry central = {0, 0};
  auto found = central_.entries.find(stored);
  if (found != central_.entries.end()) {
    central = found->second;
    central_.entries.erase(found);  // the next entry of that name gets the next record
  }
  total_compressed_ += static_cast<unsigned long>(central.compressed_size);
  ReportEntry(entry, stored, central);
  if (functions_ != nullptr && functions_->service != nullptr &&
      functions_->service(stored, static_cast<unsigned long>(std::max<int64_t>(declared_size, 0))) != 0) {
    Say(kProblem, "aborted\n");
    Note(kUnzipAborted);
    stop_ = true;
    return;
  }
  if (options_.verbose_listing) {
    ListEntry(entry, stored);
    return;
  }

  // The name as it will be written: the policy judges exactly that.
  std::string name(stored);
  if (options_.space_to_underscore) std::replace(name.begin(), name.end(), ' ', '_');
  PathComponents components;
  if (const char* reason = EntryNameProblem(name, &components)) {
    Refuse(stored, reason);
    return;
  }
  mode_t type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    Refuse(stored, "not a file, folder or link");
    return;
  }
  if (type == AE_IFDIR && options_.freshen) return;  // freshening creates nothing
  if (!options_.recreate_folders) {
    if (type == AE_IFDIR) return;
    components.erase(components.begin(), components.end() - 1);
  }
  // Where the entry lands, relative to the target folder.
  std::string relative = JoinComponents(components, components.size());
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    LinkTarget link;
    const char* problem = !SystemMakesLinks() ? "links are not made on this system"
                          : target == nullptr ? "link without a target"
                                              : LinkTargetProblem(components, target, &link);
    if (problem == nullptr) problem = LinkProblem(root_, link.From(components), made_links_);
    if (problem != nullptr) {
      Refuse(stored, problem);
      return;
    }
    archive_entry_set_symlink(entry, link.Text().c_str());
  }
  std::string path = target_ + relative;

  if (Writes()) {
    // Folders that must be made where a file is: the file goes only when the
    // replace rules say so.
    size_t folders = type == AE_IFDIR ? components.size() : components.size() - 1;
    for (size_t count = 1; count <= folders; ++count) {
      std::string folder = target_ + JoinComponents(components, count);
      struct stat existing;
      if (lstat(folder.c_str(), &existing) != 0 || S_ISDIR(existing.st_mode) ||
          S_ISLNK(existing.st_mode)) {
        continue;  // links on the way are libarchive's to refuse
      }
      if (!MayReplace(folder, existing, archive_entry_mtime(entry)) ||
          unlink(folder.c_str()) != 0) {
        Refuse(stored, "a file is where a folder must be made");
        return;
      }
    }
  }
  if (Writes() && type != AE_IFDIR) {
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) {
      if (!MayReplace(path, existing, archive_entry_mtime(entry))) return;
    } else if (options_.freshen) {
      return;
    }
  }
  if (archive_entry_is_data_encrypted(entry)) {
    if (!AskPassword(stored)) {
      Say(kProblem, "   skipping: %s  no password given\n", stored);
      Note(kUnzipWarning);
      return;
    }
  }

  if (!Writes()) {
    int status = CopyData(entry, central, stored, type == AE_IFREG ? declared_size : -1, false);
    if (status != kUnzipOk) {
      NoteEntryFailure(status);
      return;
    }
    if (options_.test_only) Say(kInfo, "    testing: %-22s  OK\n", stored);
    ++done_;
    return;
  }

  if (type == AE_IFDIR) {
    Say(kInfo, "   creating: %s/\n", relative.c_str());
  } else if (type == AE_IFLNK) {
    Say(kInfo, "    linking: %s -> %s\n", relative.c_str(), archive_entry_symlink(entry));
  } else {
    Say(kInfo, "%11s: %s\n", std::strcmp(MethodName(in_), "Stored") == 0 ? "extracting" : "inflating",
        relative.c_str());
  }
  // A file is written beside its final place and moved there only once it
  // is whole and matches its CRC-32, so a failed entry leaves whatever was
  // there before as it was.
  std::string written = type == AE_IFREG ? TemporaryBeside(components) : path;
  archive_entry_set_pathname(entry, written.c_str());
  // CopyData holds the data to its declared size. Told the size, libarchive
  // would stretch a failed file to it when the entry ends, and on a full
  // disk fail there and keep the file open.
  if (type == AE_IFREG) archive_entry_unset_size(entry);
  int status = archive_write_header(out_, entry);
  if (status < ARCHIVE_WARN) {
    int error = archive_errno(out_);
    Say(kProblem, "warning: refused %s: %s\n", stored, archive_error_string(out_));
    if (error == ENOSPC || error == EDQUOT) {
      Note(kUnzipDiskFull);
      stop_ = true;
    } else {
      Note(kUnzipWarning);
    }
    if (status == ARCHIVE_FATAL) stop_ = true;
    if (type == AE_IFREG) {
      archive_write_finish_entry(out_);
      std::remove(written.c_str());
    }
    return;
  }
  int copied = kUnzipOk;
  if (type == AE_IFREG) copied = CopyData(entry, central, stored, declared_size, true);
  status = archive_write_finish_entry(out_);
  if (copied == kUnzipOk && status < ARCHIVE_WARN) {
    Say(kProblem, "error: cannot finish %s: %s\n", stored, archive_error_string(out_));
    copied = archive_errno(out_) == ENOSPC ? kUnzipDiskFull : kUnzipArchiveError;
  }
  if (copied == kUnzipOk && type == AE_IFREG && !MoveIntoPlace(written, path)) {
    Say(kProblem, "error: cannot replace %s: %s\n", relative.c_str(), std::strerror(errno));
    copied = kUnzipArchiveError;
  }
  if (copied != kUnzipOk) {
    // What was written is not the entry; leave nothing that looks like it.
    if (type == AE_IFREG) std::remove(written.c_str());
    NoteEntryFailure(copied);
    return;
  }
  if (type == AE_IFLNK) made_links_.insert(root_ / relative);
  ++done_;
}

std::string Unpacker::TemporaryBeside(const PathComponents& components) {
  std::string folder = target_ + JoinComponents(components, components.size() - 1);
  if (components.size() > 1) folder += '/';
  // Short, so that a long final name still leaves room; never one that is
  // there already.
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "~unz%08lx.tmp", temporaries_++ ^ temporary_salt_);
    std::string path = folder + name;
    struct stat existing;
    if (lstat(path.c_str(), &existing) != 0) return path;
  }
}

bool Unpacker::MoveIntoPlace(const std::string& from, const std::string& to) {
  if (MoveOver(from.c_str(), to.c_str())) return true;
  // An empty folder in the way goes, as it would for a file written in place.
  int error = errno;
  struct stat existing;
  if (lstat(to.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) && rmdir(to.c_str()) == 0) {
    return MoveOver(from.c_str(), to.c_str());
  }
  errno = error;
  return false;
}

int Unpacker::Run() {
  if (options_.archive_name == nullptr || options_.archive_name[0] == '\0') {
    Say(kProblem, "error: no archive named\n");
    return kUnzipNoArchive;
  }
  if (!OpenArchive()) return kUnzipNoArchive;
  if (!PrepareTarget()) return kUnzipSevereError;
  central_ = ReadCentralDirectory(options_.archive_name);
  const std::string& comment = central_.comment;
  if (options_.show_comment && !comment.empty()) Say(kInfo, "%s\n", comment.c_str());
  if (options_.verbose_listing) Say(kInfo, "   Length  Method  Date       Time   Name\n");

  unsigned long members = 0;
  struct archive_entry* entry;
  while (!stop_) {
    int status = archive_read_next_header(in_, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status == ARCHIVE_FATAL) {
      Say(kProblem, "error: %s\n", archive_error_string(in_));
      Note(kUnzipArchiveError);
      break;
    }
    if (status == ARCHIVE_RETRY) continue;
    ++members;
    if (status == ARCHIVE_FAILED) {
      Say(kProblem, "error: %s\n", archive_error_string(in_));
      Note(kUnzipArchiveError);
      continue;
    }
    ProcessEntry(entry);
  }
  if (out_ != nullptr && archive_write_close(out_) < ARCHIVE_WARN) {
    Say(kProblem, "error: %s\n", archive_error_string(out_));
    Note(kUnzipArchiveError);
  }
  if (options_.verbose_listing) Say(kInfo, "%9lu  %lu entries\n", total_size_, matched_);

  if (functions_ != nullptr) {
    functions_->total_size = total_size_;
    functions_->total_size_compressed = total_compressed_;
    functions_->compression_factor = RatioPermille(total_size_, total_compressed_);
    functions_->member_count = matched_;
    functions_->comment_length = static_cast<uint16_t>(comment.size());
  }
  if (members == 0 && result_ == kUnzipOk) {
    Say(kProblem, "warning: %s is empty\n", options_.archive_name);
    return kUnzipWarning;
  }
  if (matched_ == 0 && result_ == kUnzipOk) {
    Say(kProblem, "caution: no entry matches the name lists\n");
    return kUnzipNoMatch;
  }
  if (bad_passwords_ > 0 && done_ == 0 && result_ <= kUnzipWarning) return kUnzipBadPassword;
  return result_;
}

}  // namespace

int SingleEntryUnzip(int include_count, char** include, int exclude_count, char** exclude,
                     DCL* options, USERFUNCTIONS* functions) {
  if (options == nullptr) return kUnzipSevereError;
  ScopedArchiveNames names;  // before libarchive sees the first name
  Unpacker unpacker(include_count, include, exclude_count, exclude, *options, functions);
  return unpacker.Run();
}

}  // namespace unzip
