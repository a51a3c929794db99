// Which paths an extraction may write: a stored entry name, or a link
// target, turned into the components this system really writes, or the
// reason it may not be written. The unpacker checks, writes and measures
// links with the same components, so that what is checked is what lands.
#ifndef UNZIP_PATH_POLICY_H_
#define UNZIP_PATH_POLICY_H_

#include <string>
#include <vector>

namespace unzip {

// Never empty, never "." and never "..".
using PathComponents = std::vector<std::string>;

// A stored name's components below the target folder. Empty and "."
// components are dropped; a name that is absolute, has a drive letter, is a
// UNC path or climbs with ".." is refused on every system, whichever of '/'
// and '\' it uses, and each component must be one this system can store
// under its own name. Returns null, or why the name may not be written
// (`components` is then unspecified).
const char* EntryNameProblem(const std::string& name, PathComponents* components);

// Where a link points, relative to the folder that holds it: `climbs`
// leading "..", then `descent`.
struct LinkTarget {
  size_t climbs = 0;
  PathComponents descent;

  // The target as it is written ("../a/b", "." for the link's own folder).
  std::string Text() const;
  // The target's components below the target folder, for a link whose own
  // components are `where`.
  PathComponents From(const PathComponents& where) const;
};

// The target of a link whose own path below the target folder is `where`.
// The target may climb with leading ".." no higher than the target folder
// and after that only descend: a ".." after a name is refused, because a
// link made earlier or later by the same archive can turn "name/.." into
// any folder. Returns null, or why the link may not be made.
const char* LinkTargetProblem(const PathComponents& where, const std::string& target,
                              LinkTarget* link);

// The components joined by '/'.
std::string JoinComponents(const PathComponents& components, size_t count);

}  // namespace unzip

#endif  // UNZIP_PATH_POLICY_H_
