/*
 * Builds option descriptors and checks one command's argument list against them. Commands declare
 * their options with the factory functions (Str, RequiredStr, Int, RequiredInt, Flag).
 * ParseOptions walks the arguments, validates each against its Option and stores the raw text in
 * Args. It then fills in defaults and reports missing required options, returning the first
 * problem as a message and leaving args partly filled. Args::GetInt parses the stored text again
 * with ParseInteger. DescribeOptions renders the same records as help lines.
 */
#include "hostcli/options.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace hostcli {

Option Str(const std::string& name, const std::string& placeholder, const std::string& help,
           const std::string& default_value) {
  Option o{name, OptionKind::kString, placeholder, help, default_value};
  return o;
}

Option RequiredStr(const std::string& name, const std::string& placeholder,
                   const std::string& help) {
  Option o = Str(name, placeholder, help);
  o.required = true;
  return o;
}

Option Int(const std::string& name, const std::string& help, int64_t default_value,
           int64_t min, int64_t max) {
  // The default is stored as text, so an Int option always has a non-empty default that fills in
  // when it is absent; RequiredInt below stores "" instead, so nothing is filled in.
  Option o{name, OptionKind::kInt, "N", help, std::to_string(default_value)};
  o.min = min;
  o.max = max;
  return o;
}

Option RequiredInt(const std::string& name, const std::string& help, int64_t min,
                   int64_t max) {
  Option o{name, OptionKind::kInt, "N", help, ""};
  o.required = true;
  o.min = min;
  o.max = max;
  return o;
}

Option Flag(const std::string& name, const std::string& help) {
  // No default: GetFlag only tests presence, so an absent flag reads as false.
  return Option{name, OptionKind::kFlag, "", help, ""};
}

const std::string& Args::Get(const std::string& name) const {
  // A function-local static, so the returned reference stays valid for names that were never set.
  static const std::string kEmpty;
  auto it = values_.find(name);
  return it == values_.end() ? kEmpty : it->second;
}

// A name that was never set reads as "", which ParseInteger refuses, leaving 0; stored values have
// already passed ParseInteger in ParseOptions.
int64_t Args::GetInt(const std::string& name) const {
  int64_t value = 0;
  ParseInteger(Get(name), &value);
  return value;
}

bool ParseInteger(const std::string& text, int64_t* value) {
  // 20 characters allows a sign plus the 19 digits of the largest int64; anything longer is
  // refused before strtoll sees it.
  if (text.empty() || text.size() > 20) return false;
  size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start == text.size()) return false;
  // Only digits after one optional sign, so strtoll never gets to skip leading spaces or read a
  // "0x" prefix.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // strtoll sets errno only on overflow, so it is cleared first; "99999999999999999999" (20
  // digits) gives ERANGE and is refused.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') return false;
  *value = parsed;
  return true;
}

static const Option* FindOption(const std::vector<Option>& options, const std::string& name) {
  for (const Option& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string ParseOptions(const std::vector<Option>& options,
                         const std::vector<std::string>& argv, Args* args) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Each argument must be at least "--" plus one character; positional words and a bare "--" are
    // refused.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      return "unexpected argument '" + arg + "'";
    }
    std::string name = arg.substr(2);
    std::string value;
    bool inline_value = false;
    // Splits at the first '=', so "--text=a=b" gives the value "a=b" and "--text=" gives an empty
    // value.
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    const Option* option = FindOption(options, name);
    if (option == nullptr) return "unknown option --" + name;
    // Only arguments can be set at this point, since defaults are filled in after the loop; so
    // "--handle=1 --handle 2" is refused as given twice.
    if (args->Has(name)) return "option --" + name + " given twice";
    if (option->kind == OptionKind::kFlag) {
      if (inline_value) return "option --" + name + " takes no value";
      args->Set(name, "1");
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= argv.size()) return "option --" + name + " needs a value";
      // The next argument is taken whatever it looks like, so "--text --key" stores "--key" as the
      // text.
      value = argv[++i];
    }
    if (option->kind == OptionKind::kInt) {
      int64_t number;
      if (!ParseInteger(value, &number)) {
        return "option --" + name + ": '" + value + "' is not a whole number";
      }
      // Compared in int64, e.g. 0 against 1..1048576 gives "0 is outside 1..1048576"; with the
      // INT32 default bounds, 99999999999 is also refused.
      if (number < option->min || number > option->max) {
        return "option --" + name + ": " + value + " is outside " +
               std::to_string(option->min) + ".." + std::to_string(option->max);
      }
    }
    args->Set(name, value);
  }
  // A string option whose default is empty stays unset, and Get then returns "".
  for (const Option& o : options) {
    if (args->Has(o.name)) continue;
    if (o.required) return "missing option --" + o.name;
    if (o.kind != OptionKind::kFlag && !o.default_value.empty()) args->Set(o.name, o.default_value);
  }
  return "";
}

std::string DescribeOptions(const std::vector<Option>& options) {
  std::ostringstream out;
  for (const Option& o : options) {
    std::string left = "  --" + o.name;
    if (o.kind != OptionKind::kFlag) left += " " + o.placeholder;
    out << left;
    // Help text starts at column 28; a longer left part moves the help onto its own line, indented
    // by 28.
    if (left.size() < 28) {
      out << std::string(28 - left.size(), ' ');
    } else {
      out << "\n" << std::string(28, ' ');
    }
    out << o.help;
    if (o.required) {
      out << " (required)";
    } else if (!o.default_value.empty()) {
      out << " (default " << o.default_value << ")";
    }
    // The range is shown only when it has been narrowed from the INT32 defaults that the header
    // gives.
    if (o.kind == OptionKind::kInt && (o.min != INT32_MIN || o.max != INT32_MAX)) {
      out << " [" << o.min << ".." << o.max << "]";
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace hostcli
