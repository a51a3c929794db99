// Feeds arbitrary files to the reader. What it accepts must write back and
// read again to the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record_store/pdb_database.h"
#include "record_store/tests/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using record_store::MemoryFile;
  using record_store::PDBDatabase;
  using record_store::PDBRecord;
  MemoryFile in(std::string(reinterpret_cast<const char*>(data), size));
  PDBDatabase db;
  // Only input the reader accepts is checked further; abort stops the fuzzer on the input that
  // caused it.
  if (db.ReadFrom(in)) {
    // The header count must match the records read.
    if (db.header().GetRecordCount() != db.Count()) abort();
    MemoryFile out;
    if (!db.WriteTo(out)) abort();
    PDBDatabase again;
    // Writing and reading back must give the same number of records, each with the same bytes.
    if (!again.ReadFrom(out) || again.Count() != db.Count()) abort();
    for (uint32_t i = 0; i < db.Count(); ++i) {
      PDBRecord* a = nullptr;
      PDBRecord* b = nullptr;
      db.Get(i, &a);
      again.Get(i, &b);
      if (a->length() != b->length() || std::memcmp(a->data(), b->data(), a->length()) != 0) {
        abort();
      }
    }
    // All 78 header bytes must survive the round trip unchanged.
    if (std::memcmp(db.header().image(), again.header().image(), 78) != 0) abort();
  }
  return 0;
}
