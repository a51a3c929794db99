// The single-entry unzip library interface: the option record DCL, the
// callback record USERFUNCTIONS, the entry point and its result codes.
// FetchKit fills these records and Norvunzip32.dll reads them, so both
// include this one header; it is C as well as C++. Fields are in the interface's published order.
// On a 32-bit host DCL is 68 bytes (seventeen 32-bit fields) and
// USERFUNCTIONS 44; here the pointer fields are pointer-sized, so the records
// are larger, and callers allocate sizeof of each.
#ifndef UNZIP_UNZIP_INTERFACE_H_
#define UNZIP_UNZIP_INTERFACE_H_

#include <stdint.h>

// The entry point and every callback are __cdecl on Windows, whatever the
// default of the compiler that builds the host or the library.
#ifdef _WIN32
#define UNZIP_CALL __cdecl
#else
#define UNZIP_CALL
#endif

// The extraction options. Nonzero means on.
typedef struct DCL {
  int extract_only_newer;   // 1: extract a file only when newer than the one on disk (or absent)
  int space_to_underscore;  // 2: replace spaces in names by underscores
  int prompt_to_overwrite;  // 3: ask the replace callback before overwriting
  int quiet;                // 4: 0 all messages, 1 warnings and errors only, 2 none
  int to_stdout;            // 5: send the entries' contents to the print callback
  int test_only;            // 6: check every entry, write nothing
  int verbose_listing;      // 7: list the entries through the print callback, write nothing
  int freshen;              // 8: replace existing files that are older, create none
  int show_comment;         // 9: show the archive comment
  int recreate_folders;     // 10: recreate the stored folders (off: entries land flat)
  int overwrite;            // 11: overwrite existing files without a question
  int translate_line_ends;  // 12: translate line ends of text entries
  int zip_info;             // 13: archive information mode
  int case_insensitive;     // 14: match the name lists without regard to case
  int privilege;            // 15: restore security information
  char* archive_name;       // 16: path of the zip archive
  char* target_folder;      // 17: where entries land; null: the current folder
} DCL;

// Callbacks. The print callback gets each message and answers the size it
// was given. The replace query gets the file name. The password query gets a
// zero-filled buffer, its size, a prompt and the entry name; a password is
// whatever non-empty text it leaves in the buffer, unless it answers one of
// the cancel values. The application message gets one entry's description.
// The service callback is called before each entry with its name and size; a
// nonzero answer aborts the extraction.
typedef int(UNZIP_CALL* UnzipPrintFn)(char* text, unsigned long size);
typedef void(UNZIP_CALL* UnzipSoundFn)(void);
typedef int(UNZIP_CALL* UnzipReplaceFn)(char* file_name);
typedef int(UNZIP_CALL* UnzipPasswordFn)(char* buffer, int size, const char* prompt,
                               const char* entry_name);
typedef void(UNZIP_CALL* UnzipMessageFn)(unsigned long size, unsigned long compressed_size,
                               unsigned ratio_permille, unsigned month, unsigned day,
                               unsigned year, unsigned hour, unsigned minute,
                               char attribute, char* name, char* method, unsigned long crc,
                               char encrypted);
typedef int(UNZIP_CALL* UnzipServiceFn)(const char* name, unsigned long size);

typedef struct USERFUNCTIONS {
  UnzipPrintFn print;                     // 1
  UnzipSoundFn sound;                     // 2
  UnzipReplaceFn replace;                 // 3
  UnzipPasswordFn password;               // 4
  UnzipMessageFn send_application_message;  // 5
  UnzipServiceFn service;                 // 6
  // Totals the library writes back.
  unsigned long total_size_compressed;
  unsigned long total_size;
  unsigned long compression_factor;  // per mille saved by compression
  unsigned long member_count;
  uint16_t comment_length;
} USERFUNCTIONS;

// Answers of the replace query. The boolean form (0 keep, 1 replace) is
// understood too.
enum UnzipReplaceAnswer {
  kReplaceNo = 100,
  kReplaceYes = 102,
  kReplaceAll = 103,
  kReplaceNone = 104,
};

// Answers of the password query that mean no password.
enum UnzipPasswordAnswer {
  kPasswordCancel = -1,     // skip this entry
  kPasswordCancelAll = -2,  // skip every encrypted entry, without asking again
};

// Results of Wiz_SingleEntryUnzip.
enum UnzipResult {
  kUnzipOk = 0,
  kUnzipWarning = 1,      // some entries skipped or refused
  kUnzipArchiveError = 2,  // damaged entries
  kUnzipSevereError = 3,   // bad arguments, no memory
  kUnzipNoArchive = 9,     // archive missing or not a zip archive
  kUnzipNoMatch = 11,      // no entry matched the name lists
  kUnzipDiskFull = 50,
  kUnzipEndOfArchive = 51,  // the archive ends early
  kUnzipAborted = 80,
  kUnzipUnsupported = 81,   // compression or encryption method not supported
  kUnzipBadPassword = 82,   // nothing extracted because of wrong passwords
};

// The same results under the interface's published names.
#define PK_OK kUnzipOk
#define PK_WARN kUnzipWarning
#define PK_ERR kUnzipArchiveError
#define PK_BADERR kUnzipSevereError
#define PK_NOZIP kUnzipNoArchive
#define PK_FIND kUnzipNoMatch
#define PK_DISK kUnzipDiskFull
#define PK_EOF kUnzipEndOfArchive
#define IZ_CTRLC kUnzipAborted
#define IZ_UNSUP kUnzipUnsupported
#define IZ_BADPWD kUnzipBadPassword

// Unpacks the archive that `options` names. `include`/`exclude` are lists of
// entry names with wildcards ('*', '?', '[...]'); an empty include list means
// every entry.
typedef int(UNZIP_CALL* WizSingleEntryUnzipFn)(int include_count, char** include,
                                               int exclude_count, char** exclude,
                                               DCL* options, USERFUNCTIONS* functions);

#endif  // UNZIP_UNZIP_INTERFACE_H_
