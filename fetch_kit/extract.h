// ExtractFile: unpacks a zip archive through the unzip library
// Norvunzip32.dll, logging every step to InstallerUnzip.log.
#ifndef FETCH_KIT_EXTRACT_H_
#define FETCH_KIT_EXTRACT_H_

namespace fetch_kit {

inline constexpr char kUnzipLibraryName[] = "Norvunzip32.dll";
inline constexpr char kUnzipEntryPoint[] = "Wiz_SingleEntryUnzip";
inline constexpr char kTraceLogName[] = "InstallerUnzip.log";

// Unpacks every entry of `archive` into the current folder, with stored
// folders recreated and existing files overwritten, writing the trace log
// into `log_folder` (created when missing). Returns the unzip library's
// result when it could be called (0: all unpacked), else 1.
int ExtractFile(const char* log_folder, const char* archive);

}  // namespace fetch_kit

#endif  // FETCH_KIT_EXTRACT_H_
