// A read that runs out of memory at its last step leaves the database exactly
// as it was. The allocator of this test program fails, on request, every
// allocation from a given size on, which is how a host short of address
// space meets the reader.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "record_store/pdb_database.h"
#include "record_store/result_code.h"
#include "record_store/tests/memory_file.h"

namespace {

// Allocations of at least this many bytes fail while it is not 0.
std::atomic<size_t> fail_from{0};

}  // namespace

// GCC takes memory from the replaced operator new for memory of another
// allocator when it meets free() in the replaced delete; both are malloc's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
  const size_t limit = fail_from.load();
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace record_store {
namespace {

std::unique_ptr<PDBRecord> Record(const std::string& bytes) {
  auto record = std::make_unique<PDBRecord>();
  EXPECT_EQ(kDone, record->SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return record;
}

// The database holds 32768 records and the file 32767 more: taking them in
// needs the one allocation of (32768 + 32767) pointers, the largest of the
// read, which is made to fail. Every smaller one (the file's entry table,
// its records) goes through.
TEST(ReadMemoryTest, ReadFailingAtItsLastAllocationChangesNothing) {
  PDBDatabase file_db;
  ASSERT_EQ(kDone, file_db.header().SetName("the file's"));
  for (int i = 0; i < 32767; ++i) ASSERT_EQ(kDone, file_db.Append(Record("f")));
  MemoryFile file;
  ASSERT_TRUE(file_db.WriteTo(file));

  PDBDatabase held;
  ASSERT_EQ(kDone, held.header().SetName("held"));
  for (int i = 0; i < 32768; ++i) ASSERT_EQ(kDone, held.Append(Record("h")));
  const std::string header_before(reinterpret_cast<const char*>(held.header().image()),
                                  PDBHeader::kSize);

  Error cause = kNoError;
  // The pointer table of 65535 records, the largest allocation of the read:
  // the file's entry table (32767 entries of 8 bytes) stays below it on
  // 64-bit and on 32-bit systems alike.
  fail_from = (32768 + 32767) * sizeof(void*);
  const bool read = held.ReadFrom(file, &cause);
  fail_from = 0;
  EXPECT_FALSE(read);
  EXPECT_EQ(ErrorFor(Cause::kOutOfMemory), cause);
  EXPECT_EQ(32768u, held.Count());
  EXPECT_EQ(header_before, std::string(reinterpret_cast<const char*>(held.header().image()),
                                       PDBHeader::kSize));

  // With memory enough the same read takes every record in.
  ASSERT_TRUE(held.ReadFrom(file, &cause));
  EXPECT_EQ(65535u, held.Count());
}

}  // namespace
}  // namespace record_store
