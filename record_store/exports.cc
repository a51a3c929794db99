// The nine exports of libRecordStore.so, over one process-wide file table.
// Each runs through the export guard with its own failure code: a pointer it
// cannot do without that is null gives that code before anything is done,
// and so does running out of memory, which no call reports otherwise.
#include "record_store/record_store.h"

#include "base/export_guard.h"
#include "record_store/file_system.h"
#include "record_store/pdb_file_table.h"
#include "record_store/result_code.h"

namespace {

// Made when the library is loaded; destroyed, with every open file and
// without writing any, when it is unloaded (dlclose or process exit). The
// platform has no unload notification of its own, so a destructor function
// of this library is the hook.
record_store::PDBFileTable* table = new record_store::PDBFileTable;

__attribute__((destructor)) void DestroyOpenFiles() {
  delete table;
  table = nullptr;
}

bool Failed(int result) { return result != record_store::kDone; }
bool Failed(void* record) { return record == nullptr; }  // GetRecord

// Runs one export through the guard and leaves the cause of a failure where
// a host of the platform looks for it (record_store.h): the table's, Cause::
// kBadArgument for a pointer the call cannot do without, Cause::kOutOfMemory
// for a throw. Nothing runs after ReportToCaller that could change it.
template <typename Result, typename Body>
Result Run(Result failure, bool arguments_usable, Body&& body) noexcept {
  using record_store::Cause;
  using record_store::ErrorFor;
  record_store::Error cause = ErrorFor(Cause::kBadArgument);
  const Result result = base::GuardExport<Result>(
      failure, arguments_usable,
      [&] {
        const Result r = body();
        cause = table->error();
        return r;
      },
      [&] { cause = ErrorFor(Cause::kOutOfMemory); });
  if (Failed(result)) record_store::ReportToCaller(cause);
  return result;
}

}  // namespace

using base::NoneNull;
using record_store::kCannotOpen;
using record_store::kHandleNotFound;
using record_store::kReadFailed;
using record_store::kRecordTooLong;
using record_store::kWriteFailed;

RECORDSTORE_EXPORT int OpenPDBFile(const char* file_name, int* handle) {
  return Run<int>(kCannotOpen, NoneNull(file_name, handle),
                  [&] { return table->Open(file_name, handle); });
}

// A null creator, database name or type is refused like a wrong one (5, 3,
// 4), with the file created all the same.
RECORDSTORE_EXPORT int CreatePDBFile(const char* file_name, const char* creator,
                                     const char* database_name, const char* type, int* handle) {
  return Run<int>(kCannotOpen, NoneNull(file_name, handle), [&] {
    return table->Create(file_name, creator, database_name, type, handle);
  });
}

RECORDSTORE_EXPORT int ReadPDBFile(int handle) {
  return Run<int>(kReadFailed, true, [&] { return table->Read(handle); });
}

RECORDSTORE_EXPORT int WritePDBFile(int handle) {
  return Run<int>(kWriteFailed, true, [&] { return table->Write(handle); });
}

RECORDSTORE_EXPORT int ClosePDBFile(int handle) {
  return Run<int>(kHandleNotFound, true, [&] { return table->Close(handle); });
}

// Bytes at a null address are refused like overlong ones: 6, nothing added.
RECORDSTORE_EXPORT int AppendRecord(int handle, const void* data, int length) {
  return Run<int>(kRecordTooLong, data != nullptr || length == 0,
                  [&] { return table->Append(handle, data, length); });
}

RECORDSTORE_EXPORT int InsertRecord(int handle, int index, const void* data, int length) {
  return Run<int>(kRecordTooLong, data != nullptr || length == 0,
                  [&] { return table->Insert(handle, index, data, length); });
}

RECORDSTORE_EXPORT int RemoveRecord(int handle, int index) {
  return Run<int>(kHandleNotFound, true, [&] { return table->Remove(handle, index); });
}

RECORDSTORE_EXPORT void* GetRecord(int handle, int index, int* length) {
  return Run<void*>(nullptr, NoneNull(length), [&] { return table->Get(handle, index, length); });
}
