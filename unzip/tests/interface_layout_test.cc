// The option and callback records as a 32-bit host lays them out: such a
// host fills 68 bytes of DCL and 44 of USERFUNCTIONS and reads the totals at
// fixed offsets, so the library must agree with it byte for byte. A 64-bit
// build has pointer-sized fields and no published layout to agree with.
#include <cstddef>

#include "gtest/gtest.h"
#include "unzip/unzip_interface.h"

namespace {

TEST(UnzipInterfaceLayoutTest, RecordsHaveThePublished32BitLayout) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "the published layout is the 32-bit one";
  struct Field {
    const char* name;
    size_t offset;
    size_t expected;
  };
  const Field fields[] = {
      {"sizeof(DCL)", sizeof(DCL), 68},
      {"DCL.extract_only_newer", offsetof(DCL, extract_only_newer), 0},
      {"DCL.privilege", offsetof(DCL, privilege), 56},
      {"DCL.archive_name", offsetof(DCL, archive_name), 60},
      {"DCL.target_folder", offsetof(DCL, target_folder), 64},
      {"sizeof(USERFUNCTIONS)", sizeof(USERFUNCTIONS), 44},
      {"USERFUNCTIONS.service", offsetof(USERFUNCTIONS, service), 20},
      {"USERFUNCTIONS.total_size_compressed", offsetof(USERFUNCTIONS, total_size_compressed), 24},
      {"USERFUNCTIONS.member_count", offsetof(USERFUNCTIONS, member_count), 36},
      {"USERFUNCTIONS.comment_length", offsetof(USERFUNCTIONS, comment_length), 40},
  };
  for (const Field& f : fields) EXPECT_EQ(f.expected, f.offset) << f.name;
}

}  // namespace
