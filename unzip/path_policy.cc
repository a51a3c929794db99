#include "unzip/path_policy.h"

#include <cctype>

#include "unzip/platform.h"

namespace unzip {

namespace {

constexpr char kBothSeparators[] = "/\\";
constexpr char kOutside[] = "link points outside the target folder";

// `text` cut at each of `separators`, with empty and "." parts dropped.
PathComponents Split(const std::string& text, const char* separators) {
  PathComponents parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// Why `path` names a place of its own instead of one below the folder it is
// read from, whichever system wrote it.
const char* RootProblem(const std::string& path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return "UNC path";
  if (!path.empty() && separator(path[0])) return "absolute path";
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return "drive letter";
  }
  return nullptr;
}

const char* ComponentsProblem(const PathComponents& components) {
  for (const std::string& component : components) {
    if (const char* reason = SystemComponentProblem(component)) return reason;
  }
  return nullptr;
}

// `parts` read as leading ".." and then names, for a link `depth` folders
// below the target folder.
const char* ResolveLink(const PathComponents& parts, size_t depth, LinkTarget* link) {
  *link = LinkTarget();
  for (const std::string& part : parts) {
    if (part != "..") {
      link->descent.push_back(part);
    } else if (!link->descent.empty()) {
      return "link target climbs back after descending";
    } else if (++link->climbs > depth) {
      return kOutside;
    }
  }
  return nullptr;
}

}  // namespace

std::string JoinComponents(const PathComponents& components, size_t count) {
  std::string path;
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (i > 0) path += '/';
    path += components[i];
  }
  return path;
}

std::string LinkTarget::Text() const {
  std::string text;
  for (size_t i = 0; i < climbs; ++i) text += i == 0 ? ".." : "/..";
  std::string down = JoinComponents(descent, descent.size());
  if (!text.empty() && !down.empty()) text += '/';
  text += down;
  return text.empty() ? "." : text;
}

PathComponents LinkTarget::From(const PathComponents& where) const {
  PathComponents resolved(where.begin(), where.end() - 1 - climbs);
  resolved.insert(resolved.end(), descent.begin(), descent.end());
  return resolved;
}

const char* EntryNameProblem(const std::string& name, PathComponents* components) {
  if (name.empty()) return "empty name";
  if (const char* reason = RootProblem(name)) return reason;
  for (const std::string& part : Split(name, kBothSeparators)) {
    if (part == "..") return "path climbs out of the target folder";
  }
  *components = Split(name, SystemSeparators());
  if (components->empty()) return "empty name";
  return ComponentsProblem(*components);
}

const char* LinkTargetProblem(const PathComponents& where, const std::string& target,
                              LinkTarget* link) {
  if (where.empty() || target.empty() || RootProblem(target) != nullptr) return kOutside;
  size_t depth = where.size() - 1;
  // Read with both separators too: a target that climbs out on either
  // system is refused on both.
  LinkTarget either;
  if (const char* reason = ResolveLink(Split(target, kBothSeparators), depth, &either)) {
    return reason;
  }
  if (const char* reason = ResolveLink(Split(target, SystemSeparators()), depth, link)) {
    return reason;
  }
  return ComponentsProblem(link->descent);
}

}  // namespace unzip
