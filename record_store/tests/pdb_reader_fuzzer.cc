// Feeds arbitrary files to the reader. What it accepts must write back and
// read again to the same records.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "record_store/pdb_database.h"

namespace {

int FileWith(const uint8_t* data, size_t size) {
  int fd = memfd_create("pdb", MFD_CLOEXEC);
  if (fd < 0) abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using record_store::PDBDatabase;
  using record_store::PDBRecord;
  int in = FileWith(data, size);
  PDBDatabase db;
  if (db.ReadFrom(in)) {
    if (db.header().GetRecordCount() != db.Count()) abort();
    int out = FileWith(nullptr, 0);
    if (!db.WriteTo(out)) abort();
    PDBDatabase again;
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
    if (std::memcmp(db.header().image(), again.header().image(), 78) != 0) abort();
    close(out);
  }
  close(in);
  return 0;
}
