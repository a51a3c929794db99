// The exports of libRecordStore.so: record database files of the handheld
// PDB layout, created, opened, read, edited, written and closed through
// integer handles.
//
// Result codes: the RECORDSTORE_ constants below.
//
// The cause of a failure: every call that fails (any result but 0, null from
// GetRecord) leaves why where a host of the platform looks for it, the
// thread's last error on Windows (GetLastError() right after the call) and
// errno on POSIX. For 8, 9, 10 and 100 it is the system's error of the file
// step that failed, so that a full disk (ERROR_DISK_FULL, ENOSPC), a file
// size limit (EFBIG), a missing permission (ERROR_ACCESS_DENIED, EACCES), a
// file held by another program (ERROR_SHARING_VIOLATION) and a missing file
// (ERROR_FILE_NOT_FOUND, ENOENT) tell apart; a file that ends early gives
// ERROR_HANDLE_EOF or ENODATA, one that is no record database
// ERROR_INVALID_DATA or EILSEQ. 200 gives ERROR_INVALID_HANDLE or EBADF; 1
// to 6, a null pointer and an index out of range in GetRecord give
// ERROR_INVALID_PARAMETER or EINVAL; running out of memory gives
// ERROR_NOT_ENOUGH_MEMORY or ENOMEM. After a call that succeeds the value
// means nothing.
//
// A null pointer that a call cannot do without gives its failure code: 100
// from OpenPDBFile and CreatePDBFile (nothing opened), 6 from AppendRecord
// and InsertRecord for bytes at a null address, null from GetRecord. No call
// lets an exception out; running out of memory gives the same codes.
//
// The calls share process-wide tables and take no lock: a host must not run
// two of them at the same time. Unloading the library closes every open file
// without writing it.
#ifndef RECORD_STORE_RECORD_STORE_H_
#define RECORD_STORE_RECORD_STORE_H_

// On Windows the module definition file exports the functions, under their
// undecorated names, and every one is __cdecl whatever the host's default.
#ifdef __cplusplus
#define RECORDSTORE_EXTERN_C extern "C"
#else
#define RECORDSTORE_EXTERN_C
#endif
#ifdef _WIN32
#define RECORDSTORE_EXPORT RECORDSTORE_EXTERN_C
#define RECORDSTORE_CALL __cdecl
#else
#define RECORDSTORE_EXPORT RECORDSTORE_EXTERN_C __attribute__((visibility("default")))
#define RECORDSTORE_CALL
#endif

// Result codes of every call but GetRecord; the numbers in the comments
// below are these.
#define RECORDSTORE_OK 0                 // done
#define RECORDSTORE_DATABASE_FULL 1      // the database already holds 65535 records
#define RECORDSTORE_BAD_INDEX 2          // index not below the number of records
#define RECORDSTORE_BAD_NAME 3           // database name of 32 bytes or more; it stays "NoName"
#define RECORDSTORE_BAD_TYPE 4           // type not exactly 4 bytes; it stays "DATA"
#define RECORDSTORE_BAD_CREATOR 5        // creator not exactly 4 bytes; it stays "NONE"
#define RECORDSTORE_RECORD_TOO_LONG 6    // record data longer than 65000 bytes, nothing added
#define RECORDSTORE_READ_FAILED 8        // the read from the file failed
#define RECORDSTORE_WRITE_FAILED 9       // the write to the file failed; the file, the database
                                         // and the handle are as before
#define RECORDSTORE_WRITE_LOST_FILE 10   // the write failed part way through a rewrite in place
                                         // (only where the file's folder takes no new file):
                                         // the file's old content is lost, the database and
                                         // the handle are as before
#define RECORDSTORE_OPEN_FAILED 100      // the file does not open in the mode needed
#define RECORDSTORE_BAD_HANDLE 200       // handle not found

// Opens an existing file, readable and writable, without reading it. A name
// already open gives its handle again. The name is resolved once, here: the
// handle keeps addressing this file when the current folder changes. 0 or
// 100.
RECORDSTORE_EXPORT int RECORDSTORE_CALL OpenPDBFile(const char* file_name, int* handle);

// Creates the file, or empties an existing one at once, with a new header
// carrying the given creator, database name and type. A name already open
// gives its handle again and is left alone. 0, 3, 4, 5 or 100; after 3, 4 or
// 5 the file is open and the handle valid. A null creator, database name or
// type is refused like a wrong one.
RECORDSTORE_EXPORT int RECORDSTORE_CALL CreatePDBFile(const char* file_name, const char* creator,
                                                     const char* database_name, const char* type,
                                                     int* handle);

// Reads the file: its header replaces the one held and its records are added
// after those held. 0, 8 or 200.
RECORDSTORE_EXPORT int RECORDSTORE_CALL ReadPDBFile(int handle);

// Replaces the file's content with the database held, synced to the disk
// before it replaces the old content. 0, 9, 10, 100 or 200.
RECORDSTORE_EXPORT int RECORDSTORE_CALL WritePDBFile(int handle);

// Ends the handle for every caller; changes not written are dropped. 0 or 200.
RECORDSTORE_EXPORT int RECORDSTORE_CALL ClosePDBFile(int handle);

// Adds a copy of `length` bytes (at most 65000) at the end. 0, 1, 6 or 200.
RECORDSTORE_EXPORT int RECORDSTORE_CALL AppendRecord(int handle, const void* data, int length);

// Adds a copy before the record at `index`, which must exist. 0, 1, 2, 6 or 200.
RECORDSTORE_EXPORT int RECORDSTORE_CALL InsertRecord(int handle, int index, const void* data,
                                                    int length);

// Removes the record at `index`. 0, 2 or 200.
RECORDSTORE_EXPORT int RECORDSTORE_CALL RemoveRecord(int handle, int index);

// The address of the record's bytes, with its length stored into `length`;
// it stays valid until that record is removed, its file closed or the library
// unloaded. Null for an unknown handle (`length` untouched) or an index out of
// range (`length` set to 0).
RECORDSTORE_EXPORT void* RECORDSTORE_CALL GetRecord(int handle, int index, int* length);

#endif  // RECORD_STORE_RECORD_STORE_H_
