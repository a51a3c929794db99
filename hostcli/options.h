// Command-line options of one subcommand: what each accepts, and the parser
// that checks a whole argument list before anything is called.
#ifndef HOSTCLI_OPTIONS_H_
#define HOSTCLI_OPTIONS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hostcli {

enum class OptionKind {
  kString,  // any text, the empty string included
  kInt,     // decimal integer within [min, max]
  kFlag,    // no value
};

struct Option {
  std::string name;         // without the leading "--"
  OptionKind kind;
  std::string placeholder;  // shown in the help, e.g. "ADDRESS"
  std::string help;
  std::string default_value;  // used when the option is absent ("" = none)
  bool required = false;
  int64_t min = INT32_MIN;
  int64_t max = INT32_MAX;
};

Option Str(const std::string& name, const std::string& placeholder, const std::string& help,
           const std::string& default_value = "");
Option RequiredStr(const std::string& name, const std::string& placeholder,
                   const std::string& help);
Option Int(const std::string& name, const std::string& help, int64_t default_value,
           int64_t min = INT32_MIN, int64_t max = INT32_MAX);
Option RequiredInt(const std::string& name, const std::string& help,
                   int64_t min = INT32_MIN, int64_t max = INT32_MAX);
Option Flag(const std::string& name, const std::string& help);

// The values of one parsed subcommand. Every value has been checked against
// its option, so the getters cannot fail for an option the command declares.
class Args {
 public:
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  const std::string& Get(const std::string& name) const;
  int64_t GetInt(const std::string& name) const;
  bool GetFlag(const std::string& name) const { return Has(name); }
  void Set(const std::string& name, const std::string& value) { values_[name] = value; }

 private:
  std::map<std::string, std::string> values_;
};

// Parses `argv` against `options`. Returns "" on success, otherwise a
// message that names the offending argument.
std::string ParseOptions(const std::vector<Option>& options,
                         const std::vector<std::string>& argv, Args* args);

// The option list as the help shows it.
std::string DescribeOptions(const std::vector<Option>& options);

// Strict decimal parsing of a 64-bit integer; false for anything else.
bool ParseInteger(const std::string& text, int64_t* value);

}  // namespace hostcli

#endif  // HOSTCLI_OPTIONS_H_
