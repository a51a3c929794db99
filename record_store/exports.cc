// The nine exports of libRecordStore.so, over one process-wide file table.
#include "record_store/record_store.h"

#include "record_store/pdb_file_table.h"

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

RECORDSTORE_EXPORT int OpenPDBFile(const char* file_name, int* handle) {
  return table->Open(file_name, handle);
}

RECORDSTORE_EXPORT int CreatePDBFile(const char* file_name, const char* creator,
                                     const char* database_name, const char* type, int* handle) {
  return table->Create(file_name, creator, database_name, type, handle);
}

RECORDSTORE_EXPORT int ReadPDBFile(int handle) { return table->Read(handle); }

RECORDSTORE_EXPORT int WritePDBFile(int handle) { return table->Write(handle); }

RECORDSTORE_EXPORT int ClosePDBFile(int handle) { return table->Close(handle); }

RECORDSTORE_EXPORT int AppendRecord(int handle, const void* data, int length) {
  return table->Append(handle, data, length);
}

RECORDSTORE_EXPORT int InsertRecord(int handle, int index, const void* data, int length) {
  return table->Insert(handle, index, data, length);
}

RECORDSTORE_EXPORT int RemoveRecord(int handle, int index) { return table->Remove(handle, index); }

RECORDSTORE_EXPORT void* GetRecord(int handle, int index, int* length) {
  return table->Get(handle, index, length);
}
