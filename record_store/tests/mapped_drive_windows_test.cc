// A database reached through a drive letter mapped onto its folder, as
// `subst` makes one. A program of its own, run with no other test beside
// it: a drive letter is seen by every program of the system (under wine, of
// the prefix), and wine named files of other tests' folders by it while it
// existed.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "record_store/pdb_file_table.h"
#include "record_store/tests/table_checks.h"
#include "testsupport/testsupport.h"

namespace record_store {
namespace {

// A drive letter that names `folder` until the end of the scope, as `subst`
// makes one: DefineDosDeviceA, or under wine, whose drives are the links in
// its prefix's dosdevices folder, such a link. Empty `root()` when none could
// be made.
class MappedDrive {
 public:
  explicit MappedDrive(const std::string& folder) {
    for (char letter = 'Q'; letter <= 'Y' && root_.empty(); ++letter) {
      const std::string drive = std::string(1, letter) + ":";
      if (GetDriveTypeA((drive + "\\").c_str()) != DRIVE_NO_ROOT_DIR) continue;
      if (DefineDosDeviceA(0, drive.c_str(), folder.c_str()) && Reaches(drive, folder)) {
        root_ = drive;
        defined_ = true;
        break;
      }
      DefineDosDeviceA(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
      link_ = DosDevicesLink(letter);
      if (link_.empty()) return;  // not wine
      testsupport::RunProcess({"ln", "-s", folder, link_});
      if (Reaches(drive, folder)) root_ = drive;
    }
  }
  ~MappedDrive() {
    if (defined_) DefineDosDeviceA(DDD_REMOVE_DEFINITION, root_.c_str(), nullptr);
    if (!link_.empty()) testsupport::RunProcess({"rm", "-f", link_});
  }
  const std::string& root() const { return root_; }

  // True once the system itself names a file reached through the drive and
  // through the folder as one file (volume serial number and file index),
  // as Windows does. Wine takes the serial from its mount manager, and on a
  // busy machine a file through a just-mapped drive was once seen with
  // another serial than through its folder. Waits up to ten seconds for the
  // two to agree.
  bool NamesOneVolume(const std::string& folder) const {
    const std::string marker = "\\mapped-drive-volume";
    testsupport::WriteFile(folder + marker, "");
    bool same = false;
    for (int attempt = 0; attempt < 200 && !same; ++attempt) {
      if (attempt > 0) Sleep(50);
      BY_HANDLE_FILE_INFORMATION through_drive, through_folder;
      same = InfoOf(root_ + marker, &through_drive) && InfoOf(folder + marker, &through_folder) &&
             through_drive.dwVolumeSerialNumber == through_folder.dwVolumeSerialNumber &&
             through_drive.nFileIndexHigh == through_folder.nFileIndexHigh &&
             through_drive.nFileIndexLow == through_folder.nFileIndexLow;
    }
    DeleteFileA((folder + marker).c_str());
    return same;
  }

 private:
  // True when the drive shows the folder's content: a marker file made in
  // the folder is seen through it.
  static bool Reaches(const std::string& drive, const std::string& folder) {
    const std::string marker = "\\mapped-drive-marker";
    testsupport::WriteFile(folder + marker, "");
    const bool seen = GetFileAttributesA((drive + marker).c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileA((folder + marker).c_str());
    return seen;
  }

  static bool InfoOf(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileA(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, info) != FALSE;
    CloseHandle(file);
    return ok;
  }

  // The host path of wine's link for drive `letter`; empty outside wine.
  static std::string DosDevicesLink(char letter) {
    char prefix[MAX_PATH];
    std::string base;
    DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      base = prefix;
    } else if ((n = GetEnvironmentVariableA("HOME", prefix, MAX_PATH)) > 0 && n < MAX_PATH &&
               prefix[0] == '/') {
      base = std::string(prefix) + "/.wine";
    }
    if (base.empty() || GetModuleHandleA("ntdll.dll") == nullptr ||
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) {
      return "";
    }
    return base + "/dosdevices/" + static_cast<char>(letter - 'A' + 'a') + ":";
  }

  std::string root_;
  std::string link_;
  bool defined_ = false;
};

TEST(MappedDriveTest, FileReachedThroughAMappedDriveIsOneFile) {
  testsupport::TempDir dir;
  PDBFileTable table;
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("mapped")));
  MappedDrive drive(dir.File("mapped"));
  ASSERT_FALSE(drive.root().empty()) << "no drive letter could be mapped";
  if (!drive.NamesOneVolume(dir.File("mapped"))) {
    GTEST_SKIP() << "the system names files through " << drive.root()
                 << " as on a volume of their own";
  }
  ExpectOneFileThroughTwoPaths(table, drive.root() + "\\a.pdb", dir.File("mapped/a.pdb"));
  ExpectOneFileThroughTwoPaths(table, dir.File("mapped/b.pdb"), drive.root() + "\\b.pdb");
}

}  // namespace
}  // namespace record_store
