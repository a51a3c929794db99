// The nine exports of libRecordStore.so, over one process-wide file table.
// Each runs through the export guard with its own failure code: a pointer it
// cannot do without that is null gives that code before anything is done,
// and so does running out of memory, which no call reports otherwise.
#include "record_store/record_store.h"

#include "base/export_guard.h"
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

}  // namespace

using base::GuardExport;
using base::NoneNull;
using record_store::kCannotOpen;
using record_store::kHandleNotFound;
using record_store::kReadFailed;
using record_store::kRecordTooLong;
using record_store::kWriteFailed;

RECORDSTORE_EXPORT int OpenPDBFile(const char* file_name, int* handle) {
  return GuardExport<int>(kCannotOpen, NoneNull(file_name, handle),
                          [&] { return table->Open(file_name, handle); });
}

// A null creator, database name or type is refused like a wrong one (5, 3,
// 4), with the file created all the same.
RECORDSTORE_EXPORT int CreatePDBFile(const char* file_name, const char* creator,
                                     const char* database_name, const char* type, int* handle) {
  return GuardExport<int>(kCannotOpen, NoneNull(file_name, handle), [&] {
    return table->Create(file_name, creator, database_name, type, handle);
  });
}

RECORDSTORE_EXPORT int ReadPDBFile(int handle) {
  return GuardExport<int>(kReadFailed, true, [&] { return table->Read(handle); });
}

RECORDSTORE_EXPORT int WritePDBFile(int handle) {
  return GuardExport<int>(kWriteFailed, true, [&] { return table->Write(handle); });
}

RECORDSTORE_EXPORT int ClosePDBFile(int handle) {
  return GuardExport<int>(kHandleNotFound, true, [&] { return table->Close(handle); });
}

// Bytes at a null address are refused like overlong ones: 6, nothing added.
RECORDSTORE_EXPORT int AppendRecord(int handle, const void* data, int length) {
  return GuardExport<int>(kRecordTooLong, data != nullptr || length == 0,
                          [&] { return table->Append(handle, data, length); });
}

RECORDSTORE_EXPORT int InsertRecord(int handle, int index, const void* data, int length) {
  return GuardExport<int>(kRecordTooLong, data != nullptr || length == 0,
                          [&] { return table->Insert(handle, index, data, length); });
}

RECORDSTORE_EXPORT int RemoveRecord(int handle, int index) {
  return GuardExport<int>(kHandleNotFound, true, [&] { return table->Remove(handle, index); });
}

RECORDSTORE_EXPORT void* GetRecord(int handle, int index, int* length) {
  return GuardExport<void*>(nullptr, NoneNull(length),
                            [&] { return table->Get(handle, index, length); });
}
