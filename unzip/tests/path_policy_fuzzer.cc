// The path policy against a lexical oracle of its own: for any stored name
// and link target it accepts, the path that the standard library's lexical
// normal form gives, read from the target folder, lies inside that folder
// and is the path made of the components the policy hands out.
//
// Input: the name, a NUL, the link target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "unzip/path_policy.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/target";

// `path` without the empty last element that a trailing separator leaves.
fs::path Trimmed(fs::path path) {
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

bool Inside(const fs::path& path) {
  auto rest = kRoot.begin();
  for (auto part = path.begin(); rest != kRoot.end(); ++part, ++rest) {
    if (part == path.end() || *part != *rest) return false;
  }
  return true;
}

void Check(bool holds, const char* what, const std::string& name, const std::string& target) {
  if (holds) return;
  std::fprintf(stderr, "%s: name \"%s\", target \"%s\"\n", what, name.c_str(), target.c_str());
  std::abort();
}

fs::path Below(const unzip::PathComponents& components) {
  return Trimmed(kRoot / unzip::JoinComponents(components, components.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string name = input.substr(0, cut);
  std::string target = cut == std::string::npos ? "" : input.substr(cut + 1);
  target = target.substr(0, target.find('\0'));

  unzip::PathComponents where;
  if (unzip::EntryNameProblem(name, &where) != nullptr) return 0;
  fs::path placed = Trimmed((kRoot / name).lexically_normal());
  Check(Inside(placed) && placed != kRoot, "name leaves the target folder", name, target);
  Check(placed == Below(where), "name written elsewhere than checked", name, target);

  unzip::LinkTarget link;
  if (unzip::LinkTargetProblem(where, target, &link) != nullptr) return 0;
  fs::path resolved = Trimmed((placed.parent_path() / target).lexically_normal());
  Check(Inside(resolved), "link leads out of the target folder", name, target);
  Check(resolved == Below(link.From(where)), "link resolved elsewhere than checked", name,
        target);
  fs::path written = Trimmed((placed.parent_path() / link.Text()).lexically_normal());
  Check(written == resolved, "link written in another form than checked", name, target);
  return 0;
}
