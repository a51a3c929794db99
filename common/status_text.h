// SOAP status numbers as the exports return and print them, their names,
// and the translation from the numbering of the linked gSOAP runtime.
#ifndef COMMON_STATUS_TEXT_H_
#define COMMON_STATUS_TEXT_H_

#include <cstddef>
#include <string>

namespace common {

// The statuses the frame itself produces.
inline constexpr int kSoapOk = 0;
inline constexpr int kSoapEom = 15;
inline constexpr int kSoapTcpError = 20;

// The name of a status in the exports' numbering (-1 .. 35), or null.
const char* StatusName(int status);

// text += decimal status + " : " + name (nothing after " : " for a number
// without a name). Returns 0.
int AppendStatusText(std::string& text, int status);

// text += "SOAP problem: " + the status text: how the exports report a call
// that failed below the service's own answer.
void AppendSoapProblem(std::string& text, int status);

// One macro of the runtime and the status it stands for.
struct RuntimeStatus {
  int runtime;               // value of the runtime's macro
  const char* runtime_name;  // the macro's name
  int status;                // in the exports' numbering
};

// The whole translation table, one entry per status macro of the runtime.
const RuntimeStatus* RuntimeStatusTable(size_t* count);

// Maps a status of the runtime to the exports' numbering. Numbers that are
// no status macro of the runtime (HTTP status codes above all) pass unchanged.
int TranslateRuntimeStatus(int runtime_status);

}  // namespace common

#endif  // COMMON_STATUS_TEXT_H_
