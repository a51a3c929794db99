// Where an HTTP reply ends, told from its bytes as they arrive.
#ifndef COMMON_REPLY_FRAMING_H_
#define COMMON_REPLY_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// Follows the bytes of one reply received so far and tells when it is
// complete: its head (after any interim "100" heads) and the body the head
// declares, by Content-Length or as chunks up to the last one and its
// trailer. A reply that declares neither, or that the runtime would not read
// as HTTP, ends when the connection does; so does one whose framing cannot
// be made out, leaving the error to the runtime's reading.
class ReplyFraming {
 public:
  void Reset() { *this = ReplyFraming(); }

  // `received` is the whole reply so far: what was passed last time and
  // more. True once it holds the complete reply.
  bool Complete(const std::string& received);

  // The longest line of the heads read so far, continuation lines counted
  // into the line they continue, and the status line's length.
  size_t longest_header_line() const { return longest_header_line_; }
  size_t status_line() const { return status_line_; }

 private:
  enum class State {
    kStart,        // before the first byte that is not white space
    kStatusLine,
    kHeaderLine,
    kChunkSize,    // the line that gives a chunk's size
    kChunkData,
    kTrailer,
    kLength,       // as many bytes as Content-Length says
    kUntilClose,
    kDone,
  };

  // Takes one line of a head (without its line end); `complete` is false
  // for the part of a line that has arrived so far.
  void HeadLine(const char* line, size_t size, bool complete);
  void ChunkSizeLine(const char* line, size_t size);
  // The head is over: decides how the body ends.
  void EndOfHead();

  State state_ = State::kStart;
  size_t position_ = 0;    // bytes of `received` taken so far
  size_t line_start_ = 0;  // where the current line began
  int status_ = 0;
  bool chunked_ = false;
  bool has_length_ = false;
  uint64_t length_ = 0;     // declared body bytes, or what is left of a chunk
  size_t header_line_ = 0;  // length of the current logical header line
  size_t longest_header_line_ = 0;
  size_t status_line_ = 0;
};

}  // namespace common

#endif  // COMMON_REPLY_FRAMING_H_
