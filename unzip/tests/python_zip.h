// Zip archives written by Python's zipfile module, for entries the zip tool
// makes only from what is on disk: links to anywhere (a link is an entry
// whose external attributes carry the POSIX link mode, its data the
// target), names no file system here could hold, folders over files.
#ifndef UNZIP_TESTS_PYTHON_ZIP_H_
#define UNZIP_TESTS_PYTHON_ZIP_H_

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace ziptest {

struct PythonEntry {
  enum Kind { kFile, kFolder, kLink };
  std::string name;  // UTF-8; zipfile flags names that are not ASCII
  std::string data;  // a link's target for a link
  Kind kind = kFile;
};

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "x";  // never an empty field
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Writes `entries` in order into the zip archive `archive`, through a list
// of them and a script in the folder `scratch`. True when Python succeeded.
inline bool PythonZip(const std::string& archive, const std::vector<PythonEntry>& entries,
                      const std::string& scratch) {
  std::string list = scratch + "/entries.txt", script = scratch + "/make_zip.py";
  std::string lines;
  for (const PythonEntry& e : entries) {
    lines += "fdl"[e.kind];
    lines += ' ' + Hex(e.name) + ' ' + Hex(e.data) + '\n';
  }
  testsupport::WriteFile(list, lines);
  static const char kScript[] = R"(
import sys, zipfile
modes = {'f': 0o100644, 'd': 0o040755, 'l': 0o120777}
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    for line in open(sys.argv[2]):
        kind, name, data = line.split()
        info = zipfile.ZipInfo(bytes.fromhex(name[1:]).decode('utf-8'), (2020, 6, 15, 12, 30, 0))
        info.create_system = 3
        info.external_attr = modes[kind] << 16 | (0x10 if kind == 'd' else 0)
        info.compress_type = zipfile.ZIP_DEFLATED if kind == 'f' else zipfile.ZIP_STORED
        archive.writestr(info, bytes.fromhex(data[1:]))
)";
  testsupport::WriteFile(script, kScript);
  testsupport::ProcessResult result =
      testsupport::RunProcess({"python3", script, archive, list});
  return result.exit_code == 0;
}

}  // namespace ziptest

#endif  // UNZIP_TESTS_PYTHON_ZIP_H_
