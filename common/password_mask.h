// Hides the text of password elements in a stream of XML that arrives in
// pieces of any size, for the traffic logs.
#ifndef COMMON_PASSWORD_MASK_H_
#define COMMON_PASSWORD_MASK_H_

#include <cstddef>
#include <string>

namespace common {

// What the logs show instead of a password.
inline constexpr char kPasswordMask[] = "********";

class PasswordMask {
 public:
  PasswordMask() = default;

  // Appends `data` to `out` with the text of every "userPassword",
  // "password" and "newPassword" element (any prefix) replaced by
  // kPasswordMask. State carries over between calls.
  void Filter(const char* data, size_t size, std::string* out);

 private:
  enum class State { kText, kTagName, kTagRest, kSecret };

  void Take(char c, std::string* out);
  bool IsSecretName() const;

  State state_ = State::kText;
  std::string tag_name_;
  char quote_ = 0;
  char previous_ = 0;
  bool hid_text_ = false;
};

}  // namespace common

#endif  // COMMON_PASSWORD_MASK_H_
