// The bytes of record database files as written and read, and the list
// operations of the in-memory model.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/coding.h"
#include "record_store/pdb_database.h"
#include "record_store/result_code.h"
#include "record_store/tests/memory_file.h"

namespace record_store {

using base::DecodeFixed16BE;
using base::DecodeFixed32BE;
using base::EncodeFixed16BE;
using base::EncodeFixed32BE;
namespace {

// Writes db through WriteTo into a fresh in-memory file and returns its bytes; a failed write is
// reported as a test failure, but whatever bytes were produced are still returned.
std::string Written(PDBDatabase& db) {
  MemoryFile file;
  EXPECT_TRUE(db.WriteTo(file));
  return file.Contents();
}

// Wraps bytes in a new record and returns Append's own result code, so callers can check
// kDatabaseFull; a SetData rejection fails the test instead.
int AppendBytes(PDBDatabase& db, const std::string& bytes) {
  auto record = std::make_unique<PDBRecord>();
  EXPECT_EQ(kDone, record->SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return db.Append(std::move(record));
}

// Copies every record's bytes out in list order, so one vector comparison checks the whole list,
// zero-length records included.
std::vector<std::string> Records(const PDBDatabase& db) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < db.Count(); ++i) {
    PDBRecord* record = nullptr;
    EXPECT_EQ(kDone, db.Get(i, &record));
    out.emplace_back(reinterpret_cast<const char*>(record->data()), record->length());
  }
  return out;
}

// Copies the header's fixed kSize-byte image, the exact bytes a write places at the start of the
// file.
std::string Image(const PDBHeader& header) {
  return std::string(reinterpret_cast<const char*>(header.image()), PDBHeader::kSize);
}

// Four bytes of value, most significant first, the order the file uses for offsets and dates.
std::string Be32(uint32_t value) {
  uint8_t bytes[4];
  EncodeFixed32BE(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

// A header laid out by hand: every field given, big-endian.
std::string HandHeader(const std::string& name, uint32_t date, uint16_t count,
                       const std::string& rest_of_fields = std::string(28, '\0')) {
  // The fields add up to 78 bytes: 32 name bytes, 4, two 4-byte dates, 16 bytes of rest_of_fields,
  // type, creator, 8 more bytes of rest_of_fields and the 2-byte count.
  std::string h = name + std::string(32 - name.size(), '\0');
  h += std::string(4, '\0');                  // attributes, version
  h += Be32(date) + Be32(date);               // creation, modification
  h += rest_of_fields.substr(0, 16);          // backup, mod number, app info, sort info
  h += "DATA";
  h += "NONE";
  h += rest_of_fields.substr(16, 8);          // unique-ID seed, next record list
  // Record count, high byte first; 2 gives the bytes 00 02.
  h += std::string(1, static_cast<char>(count >> 8)) + static_cast<char>(count & 0xff);
  return h;
}

TEST(PDBCodingTest, BigEndianBytes) {
  uint8_t bytes[4];
  EncodeFixed32BE(bytes, 0x01020304u);
  EXPECT_EQ(0, std::memcmp(bytes, "\x01\x02\x03\x04", 4));
  EXPECT_EQ(0x01020304u, DecodeFixed32BE(bytes));
  EncodeFixed16BE(bytes, 0xA1B2);
  EXPECT_EQ(0, std::memcmp(bytes, "\xA1\xB2", 2));
  EXPECT_EQ(0xA1B2, DecodeFixed16BE(bytes));
  // A value with the top bit set must decode to the same unsigned value.
  EncodeFixed32BE(bytes, 0xFFFFFFFEu);
  EXPECT_EQ(0xFFFFFFFEu, DecodeFixed32BE(bytes));
}

TEST(PDBFormatTest, TwoRecordExampleByteForByte) {
  PDBDatabase db;
  // Fixed dates replace the clock readings a new header takes, so the output can be compared byte
  // for byte.
  db.header().SetCreationDate(0xBDD95180u);
  db.header().SetModificationDate(0xBDD95180u);
  ASSERT_EQ(kDone, AppendBytes(db, "abc"));
  ASSERT_EQ(kDone, AppendBytes(db, "defgh"));

  std::string expected = HandHeader("NoName", 0xBDD95180u, 2);
  // Offset 94 (0x5E) is 78 header bytes plus 2 entries of 8; 97 (0x61) is 94 plus the 3 bytes of
  // "abc"; attribute bytes are 0 and unique IDs are 1 and 2.
  expected += std::string("\x00\x00\x00\x5E\x00\x00\x00\x01", 8);
  expected += std::string("\x00\x00\x00\x61\x00\x00\x00\x02", 8);
  // Record data is packed with no filler or separator.
  expected += "abcdefgh";
  ASSERT_EQ(102u, expected.size());
  EXPECT_EQ(expected, Written(db));
}

TEST(PDBFormatTest, EmptyDatabaseIsTheHeaderAlone) {
  PDBDatabase db;
  std::string bytes = Written(db);
  ASSERT_EQ(PDBHeader::kSize, bytes.size());
  EXPECT_EQ(Image(db.header()), bytes);
  // Bytes 76 and 77 hold the record count, zero here, and no entry table or data follows.
  EXPECT_EQ(std::string(2, '\0'), bytes.substr(76));
}

TEST(PDBFormatTest, NewHeaderDefaults) {
  // Both dates come from the clock; a day may turn between the readings.
  uint32_t before = CurrentPDBDate();
  PDBHeader header;
  uint32_t after = CurrentPDBDate();
  for (uint32_t date : {header.GetCreationDate(), header.GetModificationDate()}) {
    EXPECT_TRUE(date == before || date == after) << date;
  }
  // Apart from the dates, a new header matches a hand-built one with name NoName, type DATA,
  // creator NONE, count 0 and every other byte zero.
  std::string expected = HandHeader("NoName", header.GetCreationDate(), 0);
  EXPECT_EQ(expected, Image(header));
  EXPECT_EQ("NoName", header.GetName());
  EXPECT_EQ("DATA", header.GetType());
  EXPECT_EQ("NONE", header.GetCreator());
}

// 0xBDD95180 = 3185136000 s = 36865 days = 101 years of 365 days from 1904 to 2005, with no extra
// day for leap years; only whole days count; past 2^32 seconds the value wraps around instead of
// stopping.
TEST(PDBFormatTest, DatesCountEveryYearAs365DaysAndWrap) {
  static const struct {
    int year, month, day, hour;
    uint32_t expected;
  } kCases[] = {
      {2005, 1, 1, 0, 3185136000u},   // 0xBDD95180
      {2005, 1, 1, 23, 3185136000u},  // the time of day is not counted
      {2004, 12, 31, 12, 3185136000u},  // day 365 of a leap year, no leap days since 1904
#ifndef _WIN32  // Windows' C runtime has no time before 1970
      {1904, 1, 2, 6, 86400u},
#endif
      {2040, 3, 11, 12, 4294944000u},   // the last day before the count wraps
      {2040, 3, 12, 12, 63104u},        // (136 * 365 + 71) * 86400 mod 2^32
  };
  for (const auto& c : kCases) {
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    // -1 lets mktime decide whether daylight saving applies, so the fields are taken as plain
    // local time.
    local.tm_isdst = -1;
#ifdef _WIN32
    int64_t when = _mktime64(&local);  // 32-bit Windows: time_t ends in 2038
#else
    int64_t when = mktime(&local);
#endif
    // For example, 1904-01-02 06:00 gives 86400, one whole day; the six hours are dropped.
    EXPECT_EQ(c.expected, PDBDate(when)) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(PDBFormatTest, TextSetters) {
  static const struct {
    const char* field;
    std::string value;
    int expected;
  } kCases[] = {
      {"name", std::string(31, 'n'), kDone},
      {"name", std::string(32, 'n'), kNameTooLong},
      {"name", "", kDone},
      {"type", "TYP", kBadType},
      {"type", "TYPES", kBadType},
      {"type", "TYPE", kDone},
      {"creator", "CRE", kBadCreator},
      {"creator", "CREAT", kBadCreator},
      {"creator", "CREA", kDone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " of " + std::to_string(c.value.size()) + " bytes");
    PDBHeader header;
    header.SetName("Z");  // a short name, so that a longer one must clear its tail
    header.SetName("old name here");
    // Kept to show that a rejected value leaves every header byte as it was.
    std::string before = Image(header);
    std::string field = c.field;
    int result = field == "name"   ? header.SetName(c.value)
                 : field == "type" ? header.SetType(c.value)
                                   : header.SetCreator(c.value);
    EXPECT_EQ(c.expected, result);
    std::string after = Image(header);
    if (c.expected != kDone) {
      EXPECT_EQ(before, after);
    } else if (field == "name") {
      // An accepted name is stored zero-padded to 32 bytes, so "" clears all 13 bytes of "old name
      // here"; 31 bytes fit, 32 are rejected.
      EXPECT_EQ(c.value + std::string(32 - c.value.size(), '\0'), after.substr(0, 32));
      EXPECT_EQ(c.value, header.GetName());
    } else {
      // Type sits at byte 60 and creator at byte 64, each exactly 4 bytes with no padding; 3 or 5
      // bytes are rejected.
      EXPECT_EQ(c.value, after.substr(field == "type" ? 60 : 64, 4));
      // Setting either one leaves the name, attributes, dates and the other fields before byte 60
      // untouched.
      EXPECT_EQ(before.substr(0, 60), after.substr(0, 60));
    }
  }
}

TEST(PDBFormatTest, FillerDroppedAttributesClearedUniqueIdsRenumbered) {
  // Header fields the library does not interpret carry odd values; two
  // filler bytes lie before the first record; entries carry attributes and
  // unique IDs of their own.
  std::string rest;
  // 24 distinct values 0xA0 to 0xB7 fill the 16 uninterpreted bytes at 44 and the 8 at 68, so any
  // byte the reader or writer changed would show.
  for (int i = 0; i < 24; ++i) rest += static_cast<char>(0xA0 + i);
  std::string header = HandHeader("Phone list", 0x12345678u, 2, rest);
  header[32] = '\x80';  // attribute bits
  header[35] = '\x07';  // version
  std::string file = header;
  // Offset 96 = 78 + 2 × 8 + 2 filler bytes; attribute byte 0x40, unique ID 0x123456.
  file += Be32(96) + std::string("\x40\x12\x34\x56", 4);
  // 99 = 96 + 3; attribute byte 0x01, unique ID 9.
  file += Be32(99) + std::string("\x01\x00\x00\x09", 4);
  file += std::string("\xEE\xEE", 2) + "abc" + "defgh";

  PDBDatabase db;
  MemoryFile in(file);
  ASSERT_TRUE(db.ReadFrom(in));
  EXPECT_EQ((std::vector<std::string>{"abc", "defgh"}), Records(db));
  // The header image is kept as read, attributes, version and uninterpreted fields included.
  EXPECT_EQ(header, Image(db.header()));

  std::string expected = header;
  // On writing, the filler is gone, so the offsets become 94 and 97; attribute bytes are written
  // as 0 and unique IDs as 1 and 2, by position.
  expected += Be32(94) + std::string("\x00\x00\x00\x01", 4);
  expected += Be32(97) + std::string("\x00\x00\x00\x02", 4);
  expected += "abcdefgh";
  EXPECT_EQ(expected, Written(db));
}

TEST(PDBFormatTest, ZeroLengthRecordsRoundTrip) {
  PDBDatabase db;
  // Empty records come first, in the middle and twice at the end.
  for (const char* text : {"", "xy", "", ""}) ASSERT_EQ(kDone, AppendBytes(db, text));
  std::string bytes = Written(db);
  const size_t table = 78;
  // The table takes 4 × 8 bytes and ends at 110; "xy" fills 110 and 111; the trailing empty
  // records both point at 112, the file end.
  EXPECT_EQ(Be32(110), bytes.substr(table, 4));
  EXPECT_EQ(Be32(110), bytes.substr(table + 8, 4));
  EXPECT_EQ(Be32(112), bytes.substr(table + 16, 4));
  EXPECT_EQ(Be32(112), bytes.substr(table + 24, 4));
  // The file ends at the last offset, because the last two records take no bytes.
  EXPECT_EQ(112u, bytes.size());

  PDBDatabase back;
  MemoryFile in(bytes);
  ASSERT_TRUE(back.ReadFrom(in));
  // Equal consecutive offsets, and an offset equal to the file size, read back as records of 0
  // bytes.
  EXPECT_EQ((std::vector<std::string>{"", "xy", "", ""}), Records(back));
  PDBRecord* record = nullptr;
  ASSERT_EQ(kDone, back.Get(0, &record));
  EXPECT_NE(nullptr, record->data());  // a record of length 0 still has an address
}

TEST(PDBFormatTest, ReadAddsAfterRecordsHeldAndTakesTheFileHeader) {
  PDBDatabase source;
  source.header().SetName("source");
  AppendBytes(source, "one");
  AppendBytes(source, "two");
  std::string bytes = Written(source);

  PDBDatabase db;
  AppendBytes(db, "held");
  MemoryFile in(bytes);
  ASSERT_TRUE(db.ReadFrom(in));
  // Each read appends the file's records after those already held; reading the same MemoryFile
  // again appends them once more.
  ASSERT_TRUE(db.ReadFrom(in));
  EXPECT_EQ((std::vector<std::string>{"held", "one", "two", "one", "two"}), Records(db));
  EXPECT_EQ("source", db.header().GetName());
  // The header comes from the file, but its count is set from the list, 1 + 2 + 2 = 5, not the
  // file's 2.
  EXPECT_EQ(5, db.header().GetRecordCount());
}

TEST(PDBRecordTest, LengthLimit) {
  std::vector<uint8_t> data(PDBRecord::kMaxLength + 1, 'r');
  PDBRecord record;
  ASSERT_EQ(kDone, record.SetData("old", 3));
  uint8_t* old_bytes = record.data();
  // On rejection the record keeps its old length and the same buffer address.
  EXPECT_EQ(kRecordTooLong, record.SetData(data.data(), PDBRecord::kMaxLength + 1));
  EXPECT_EQ(3u, record.length());
  EXPECT_EQ(old_bytes, record.data());
  EXPECT_EQ(kDone, record.SetData(data.data(), PDBRecord::kMaxLength));
  EXPECT_EQ(PDBRecord::kMaxLength, record.length());
}

TEST(PDBDatabaseTest, ListOperationsAndTheirLimits) {
  PDBDatabase db;
  PDBRecord* record = nullptr;
  // Insert only takes the index of an existing record, so on an empty list even index 0 fails;
  // adding at the end goes through Append.
  EXPECT_EQ(kIndexOutOfRange, db.Insert(0, std::make_unique<PDBRecord>()));  // empty list
  EXPECT_EQ(kIndexOutOfRange, db.Remove(0));
  EXPECT_EQ(kIndexOutOfRange, db.Get(0, &record));
  AppendBytes(db, "a");
  AppendBytes(db, "c");
  EXPECT_EQ(kIndexOutOfRange, db.Insert(2, std::make_unique<PDBRecord>()));  // at the count
  // A huge index is rejected as well and does not wrap around.
  EXPECT_EQ(kIndexOutOfRange, db.Insert(0xFFFFFFFFu, std::make_unique<PDBRecord>()));
  auto b = std::make_unique<PDBRecord>();
  b->SetData("b", 1);
  // The new record goes before the one at index 1, giving a, b, c, and the header count follows
  // the list.
  EXPECT_EQ(kDone, db.Insert(1, std::move(b)));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Records(db));
  EXPECT_EQ(3, db.header().GetRecordCount());
  EXPECT_EQ(kIndexOutOfRange, db.Remove(3));
  // Removing index 0 shifts the remaining records down.
  EXPECT_EQ(kDone, db.Remove(0));
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), Records(db));
  EXPECT_EQ(2, db.header().GetRecordCount());
}

TEST(PDBDatabaseTest, HoldsAtMost65535Records) {
  PDBDatabase db;
  for (uint32_t i = 0; i < PDBDatabase::kMaxRecords; ++i) {
    // Empty records, so the file written later holds only the header and the table.
    ASSERT_EQ(kDone, db.Append(std::make_unique<PDBRecord>()));
  }
  EXPECT_EQ(65535, db.header().GetRecordCount());
  EXPECT_EQ(kDatabaseFull, db.Append(std::make_unique<PDBRecord>()));
  // With 65535 records held, Insert is refused even at a valid index.
  EXPECT_EQ(kDatabaseFull, db.Insert(0, std::make_unique<PDBRecord>()));
  EXPECT_EQ(PDBDatabase::kMaxRecords, db.Count());

  // A full list takes no more records from a file; the read itself succeeds.
  PDBDatabase small;
  AppendBytes(small, "x");
  MemoryFile in(Written(small));
  // The read reports success even though no record is added.
  EXPECT_TRUE(db.ReadFrom(in));
  EXPECT_EQ(PDBDatabase::kMaxRecords, db.Count());

  // All 65535 entries are written with unique IDs 1..65535.
  std::string bytes = Written(db);
  // 78 + 8 × 65535 bytes with no data bytes, since every record is empty.
  ASSERT_EQ(78u + 8u * 65535u, bytes.size());
  // The last entry starts at 78 + 8 × 65534; its second four bytes hold attribute 0 and unique ID
  // 65535.
  EXPECT_EQ(std::string("\x00\x00\xFF\xFF", 4), bytes.substr(78 + 8 * 65534 + 4, 4));
}

// ------------------------------------------------------ damaged and hostile files

class PDBDamagedFileTest : public ::testing::Test {
 protected:
  // valid_ comes from a real write with name "valid"; held_ starts with one record and its own
  // name, and its header image is kept to check and restore it.
  void SetUp() override {
    PDBDatabase source;
    source.header().SetName("valid");
    for (const std::string& text : {std::string("first"), std::string(), std::string("third!!")}) {
      AppendBytes(source, text);
    }
    // 78 + 3 × 8 + 12 = 114 bytes, with entry offsets 102, 107 and 107.
    valid_ = Written(source);
    held_.header().SetName("held before");
    AppendBytes(held_, "held");
    held_image_ = Image(held_.header());
  }

  // Reads `bytes` into held_; on failure checks that nothing changed.
  bool ReadInto(const std::string& bytes) {
    MemoryFile in(bytes);
    bool ok = held_.ReadFrom(in);
    if (!ok) {
      // A failed read must leave both the header and the records of held_ as they were.
      EXPECT_EQ(held_image_, Image(held_.header()));
      EXPECT_EQ((std::vector<std::string>{"held"}), Records(held_));
    }
    return ok;
  }

  std::string valid_;  // 3 records of 5, 0 and 7 bytes
  PDBDatabase held_;
  std::string held_image_;
};

TEST_F(PDBDamagedFileTest, EveryPrefixFailsOrGivesTheShortenedLastRecord) {
  // 78 + 24 + 5 = 107, the offset of both the empty second record and the last one.
  const size_t last_offset = 78 + 3 * 8 + 5;  // where the last record starts
  ASSERT_EQ(last_offset + 7, valid_.size());
  for (size_t length = 0; length <= valid_.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    PDBDatabase& db = held_;
    uint32_t count_before = db.Count();
    // Prefixes shorter than 107 cut off part of the header or the table, or leave offset 107 past
    // the end; at exactly 107 the last record has 0 bytes.
    bool ok = ReadInto(valid_.substr(0, length));
    // A record's length comes from the next offset or the file's end, so a
    // file cut inside its last record reads as a shorter last record.
    EXPECT_EQ(length >= last_offset, ok);
    if (ok) {
      std::vector<std::string> records = Records(db);
      ASSERT_EQ(count_before + 3, records.size());
      EXPECT_EQ("first", records[count_before]);
      EXPECT_EQ("", records[count_before + 1]);
      // For example, a 110-byte prefix gives "thi".
      EXPECT_EQ(std::string("third!!").substr(0, length - last_offset), records[count_before + 2]);
      EXPECT_EQ("valid", db.header().GetName());
      while (db.Count() > 1) db.Remove(1);
      db.header().SetImage(reinterpret_cast<const uint8_t*>(held_image_.data()));
    }
  }
}

TEST_F(PDBDamagedFileTest, HostileEntryTables) {
  // The file is taken by value, so each case edits its own copy of valid_.
  auto with_offset = [](std::string file, int entry, uint32_t offset) {
    // An entry's offset field sits at 78 + 8 × entry.
    file.replace(78 + 8 * entry, 4, Be32(offset));
    return file;
  };
  auto with_count = [](std::string file, uint16_t count) {
    file[76] = static_cast<char>(count >> 8);
    file[77] = static_cast<char>(count & 0xff);
    return file;
  };
  // One record of `length` bytes right after its entry.
  auto one_record = [](size_t length) {
    PDBDatabase db;
    // At most 65000 bytes go through the library; any extra bytes are appended raw after the
    // written file, lengthening the last record as read: 65001 gives 65000 x's and one y.
    AppendBytes(db, std::string(length > 65000 ? 65000 : length, 'x'));
    std::string file = Written(db);
    return file + std::string(length - std::min<size_t>(length, 65000), 'y');
  };
  std::string big_middle = one_record(0);
  // Hand-built two-entry file: offsets 94 and 94 + 65001, so the first record is 65001 bytes and
  // the last only 3, which tests the limit away from the file end.
  big_middle = with_count(big_middle.substr(0, 78), 2) + Be32(94) + Be32(0) + Be32(94 + 65001) +
               Be32(0) + std::string(65001 + 3, 'z');
  // Offset 100 in entry 2 falls below entry 1's 107; a count of 4 places a fourth entry over the
  // first record's bytes at 102; offset 0 makes the first record bytes 0 to 101, the header and
  // the table.
  const struct {
    const char* what;
    std::string file;
    bool ok;
  } kCases[] = {
      {"offsets decrease", with_offset(valid_, 2, 100), false},
      {"first offset past the end", with_offset(valid_, 0, 0xFFFFFFF0u), false},
      {"middle offset past the end", with_offset(valid_, 1, valid_.size() + 1), false},
      {"last offset past the end", with_offset(valid_, 2, valid_.size() + 1), false},
      {"count larger than the table", with_count(valid_, 65535), false},
      {"count one more than the table", with_count(valid_, 4), false},
      {"last record of 65001 bytes", one_record(65001), false},
      {"middle record of 65001 bytes", big_middle, false},
      {"last record of 65000 bytes", one_record(65000), true},
      {"offset at the very end: a record of 0 bytes", with_offset(valid_, 2, valid_.size()), true},
      // An offset inside the header still lies within the file: bounded, read as it stands.
      {"first offset inside the header", with_offset(valid_, 0, 0), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ok, ReadInto(c.file));
    while (held_.Count() > 1) held_.Remove(1);
    held_.header().SetImage(reinterpret_cast<const uint8_t*>(held_image_.data()));
  }
}

}  // namespace
}  // namespace record_store
