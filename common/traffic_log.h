// The three logs of the service clients, SENT.log, RECV.log and TEST.log in
// the current directory: one writer per file for the whole process, so that
// each message lands whole and in one piece however many calls run at once.
#ifndef COMMON_TRAFFIC_LOG_H_
#define COMMON_TRAFFIC_LOG_H_

#include <cstddef>

namespace common {

enum class TrafficLog { kSent, kReceived, kTrace };

// Appends `size` bytes to the log as one piece: no other message of this
// process lands inside it or between its bytes. SENT.log and RECV.log take
// the bytes as they are, TEST.log as text (the platform's line ends). A log
// that cannot be opened is passed over.
void AppendToLog(TrafficLog log, const char* data, size_t size);

}  // namespace common

#endif  // COMMON_TRAFFIC_LOG_H_
