// Small string helpers shared by the libraries. Header-only.
#ifndef BASE_STRING_UTIL_H_
#define BASE_STRING_UTIL_H_

#include <string>
#include <string_view>

namespace base {

// `text` without the characters of `blanks` at either end.
inline std::string Trim(const std::string& text, const char* blanks = " \t\r\n\v\f") {
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

// `value` without one pair of matching quotes (' or ") around it, as the
// profile functions give a value.
inline std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace base

#endif  // BASE_STRING_UTIL_H_
