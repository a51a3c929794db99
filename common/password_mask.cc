/*
 * Masks the text inside password elements of an XML stream that may arrive in chunks: a small
 * state machine tracks text, tag name, rest of tag and secret content, and keeps that state across
 * Filter calls. Filter copies runs of bytes that cannot change state in one piece and hands each
 * deciding byte to Take.
 */
#include "common/password_mask.h"

#include <cstring>
#include <string_view>

namespace common {

namespace {

const char* const kSecretElements[] = {"userPassword", "password", "newPassword"};

bool EndsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

}  // namespace

bool PasswordMask::IsSecretName() const {
  // End tags, comments and declarations hide nothing.
  if (tag_name_.empty() || tag_name_[0] == '/' || tag_name_[0] == '?' || tag_name_[0] == '!') {
    return false;
  }
  std::string_view local = tag_name_;
  size_t colon = local.rfind(':');
  // Namespace prefixes are dropped before the case-sensitive match, so "s:password" counts.
  if (colon != std::string_view::npos) local.remove_prefix(colon + 1);
  for (const char* name : kSecretElements) {
    if (local == name) return true;
  }
  return false;
}

void PasswordMask::Take(char c, std::string* out) {
  if (state_ == State::kSecret) {
    if (c != '<') {
      hid_text_ = true;
      return;
    }
    // An element with no text, such as <password></password>, gets no mask; otherwise all hidden
    // text becomes one mask placed before the '<'.
    if (hid_text_) out->append(kPasswordMask);
    state_ = State::kText;
  }
  out->push_back(c);
  switch (state_) {
    case State::kText:
      if (c == '<') {
        state_ = State::kTagName;
        tag_name_.clear();
      }
      break;
    case State::kTagName:
      if (!EndsName(c)) {
        tag_name_.push_back(c);
        break;
      }
      state_ = State::kTagRest;
      quote_ = 0;
      if (c != '>') break;
      // A '>' that ends the name also ends the tag, so it falls through to be handled as such.
      [[fallthrough]];
    case State::kTagRest:
      // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
      if (quote_) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (c == '>') {
        // In <password/> a '/' comes right before '>', so it opens no secret content.
        bool self_closing = previous_ == '/';
        state_ = (!self_closing && IsSecretName()) ? State::kSecret : State::kText;
        hid_text_ = false;
      }
      break;
    case State::kSecret:
      break;
  }
  previous_ = c;
}

void PasswordMask::Filter(const char* data, size_t size, std::string* out) {
  out->reserve(out->size() + size + sizeof kPasswordMask);
  size_t i = 0;
  while (i < size) {
    // Pass the run of bytes that cannot change the state in one piece, then
    // let Take() handle the byte that may.
    size_t end = i;
    switch (state_) {
      case State::kText:
      case State::kSecret: {
        const void* tag = std::memchr(data + i, '<', size - i);
        end = tag ? static_cast<size_t>(static_cast<const char*>(tag) - data) : size;
        break;
      }
      case State::kTagName:
        while (end < size && !EndsName(data[end])) ++end;
        tag_name_.append(data + i, end - i);
        break;
      case State::kTagRest:
        if (quote_) {
          while (end < size && data[end] != quote_) ++end;
        } else {
          while (end < size && data[end] != '>' && data[end] != '"' && data[end] != '\'') ++end;
        }
        break;
    }
    if (end > i) {
      if (state_ == State::kSecret) {
        hid_text_ = true;
      } else {
        out->append(data + i, end - i);
        // previous_ follows the last copied byte so the self-closing test still sees a '/' that
        // was passed within a run.
        previous_ = data[end - 1];
      }
    }
    i = end;
    if (i < size) Take(data[i++], out);
  }
}

}  // namespace common
