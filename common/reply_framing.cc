#include "common/reply_framing.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// White space as the runtime reads it before the head: any control
// character or blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The line without a trailing carriage return.
size_t WithoutReturn(const char* line, size_t size) {
  return size > 0 && line[size - 1] == '\r' ? size - 1 : size;
}

// A header's value as the runtime takes it: blanks around it removed.
std::string Value(const char* begin, const char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return std::string(begin, end);
}

}  // namespace

bool ReplyFraming::Complete(const std::string& received) {
  const char* data = received.data();
  const size_t size = received.size();
  while (position_ < size) {
    switch (state_) {
      case State::kStart:
        if (IsBlank(data[position_])) {
          ++position_;
          break;
        }
        // Only a reply that starts with a letter is read as HTTP.
        state_ = IsLetter(data[position_]) ? State::kStatusLine : State::kUntilClose;
        line_start_ = position_;
        break;
      case State::kStatusLine:
      case State::kHeaderLine:
      case State::kChunkSize:
      case State::kTrailer: {
        const void* found = std::memchr(data + position_, '\n', size - position_);
        if (found == nullptr) {
          if (state_ == State::kStatusLine || state_ == State::kHeaderLine) {
            HeadLine(data + line_start_, size - line_start_, false);
          }
          position_ = size;
          break;
        }
        size_t end = static_cast<const char*>(found) - data;
        const char* line = data + line_start_;
        size_t length = WithoutReturn(line, end - line_start_);
        position_ = line_start_ = end + 1;
        if (state_ == State::kChunkSize) {
          ChunkSizeLine(line, length);
        } else if (state_ == State::kTrailer) {
          if (length == 0) state_ = State::kDone;
        } else if (length == 0 && state_ == State::kHeaderLine) {
          EndOfHead();
        } else {
          HeadLine(line, length, true);
        }
        break;
      }
      case State::kChunkData:
      case State::kLength: {
        uint64_t take = std::min<uint64_t>(length_, size - position_);
        position_ += static_cast<size_t>(take);
        length_ -= take;
        if (length_ == 0) state_ = state_ == State::kLength ? State::kDone : State::kChunkSize;
        line_start_ = position_;
        break;
      }
      case State::kUntilClose:
        position_ = size;
        break;
      case State::kDone:
        return true;
    }
  }
  return state_ == State::kDone;
}

void ReplyFraming::HeadLine(const char* line, size_t size, bool complete) {
  if (state_ == State::kStatusLine) {
    status_line_ = std::max(status_line_, size);
    if (!complete) return;
    // "HTTP/1.1 200 OK": the number after the first blank, when a blank
    // follows it.
    status_ = 0;
    const char* space = static_cast<const char*>(std::memchr(line, ' ', size));
    if (space != nullptr) {
      std::string rest(space, line + size);
      char* end = nullptr;
      unsigned long number = std::strtoul(rest.c_str(), &end, 10);
      if (*end == '\0' || IsBlank(*end)) status_ = static_cast<int>(number);
    }
    state_ = State::kHeaderLine;
    header_line_ = 0;
    return;
  }
  // The runtime reads a line that starts with a blank as part of the one
  // before.
  bool continues = size > 0 && (line[0] == ' ' || line[0] == '\t') && header_line_ > 0;
  size_t logical = continues ? header_line_ + size : size;
  longest_header_line_ = std::max(longest_header_line_, logical);
  if (!complete) return;
  header_line_ = logical;
  if (continues) return;
  const char* colon = static_cast<const char*>(std::memchr(line, ':', size));
  if (colon == nullptr) return;
  std::string key(line, colon);
  std::string value = Value(colon + 1, line + size);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (strcasecmp(key.c_str(), "Content-Length") == 0) {
    has_length_ = true;
    length_ = std::strtoull(value.c_str(), nullptr, 10);
  } else if (strcasecmp(key.c_str(), "Transfer-Encoding") == 0) {
    chunked_ = strcasecmp(value.c_str(), "chunked") == 0;
  }
}

void ReplyFraming::EndOfHead() {
  if (status_ == 100) {  // an interim head: the reply's own follows
    state_ = State::kStatusLine;
    chunked_ = has_length_ = false;
    length_ = 0;
  } else if (chunked_) {
    state_ = State::kChunkSize;
  } else if (has_length_) {
    state_ = length_ == 0 ? State::kDone : State::kLength;
  } else {
    state_ = State::kUntilClose;
  }
}

void ReplyFraming::ChunkSizeLine(const char* line, size_t size) {
  // As the runtime reads it: anything before the first hex digit is passed
  // over (the line end after a chunk's data among it), then the digits.
  size_t i = 0;
  while (i < size && HexValue(line[i]) < 0) ++i;
  if (i == size) return;  // no size on this line yet
  uint64_t chunk = 0;
  size_t digits = 0;
  for (; i < size && HexValue(line[i]) >= 0; ++i, ++digits) {
    chunk = chunk * 16 + static_cast<uint64_t>(HexValue(line[i]));
  }
  if (digits > 15) {  // no reply within any bound: the runtime refuses it
    state_ = State::kUntilClose;
  } else if (chunk == 0) {
    state_ = State::kTrailer;
  } else {
    state_ = State::kChunkData;
    length_ = chunk;
  }
}

}  // namespace common
