/*
 * Keeps the database header as its raw 78-byte image and reads or writes each field in place at a
 * fixed offset, big-endian, so the image goes to and from the file unchanged. A new header starts
 * zeroed, then gets the current dates and default text fields through the same setters callers
 * use; SetImage replaces everything at once. PDBDate turns Unix seconds into the format's count
 * from 1904.
 */
#include "record_store/pdb_header.h"

#include <cstring>
#include <ctime>

#include "base/coding.h"
#include "record_store/result_code.h"

namespace record_store {

using base::DecodeFixed16BE;
using base::DecodeFixed32BE;
using base::EncodeFixed16BE;
using base::EncodeFixed32BE;

namespace {

// Header layout; all integers big-endian.
//
//   OFFSET  SIZE  DESCRIPTION
//      0     32   name, zero-padded (a stored name always ends in a zero byte)
//     32      2   attributes
//     34      2   version
//     36      4   creation date
//     40      4   modification date
//     44      4   last backup date
//     48      4   modification number
//     52      4   application-info offset (carried, never followed)
//     56      4   sort-info offset (carried, never followed)
//     60      4   type, four bytes, no terminator
//     64      4   creator, four bytes, no terminator
//     68      4   unique-ID seed
//     72      4   next record list
//     76      2   record count
constexpr size_t kNameOffset = 0;
constexpr size_t kAttributesOffset = 32;
constexpr size_t kVersionOffset = 34;
constexpr size_t kCreationDateOffset = 36;
constexpr size_t kModificationDateOffset = 40;
constexpr size_t kLastBackupDateOffset = 44;
constexpr size_t kModificationNumberOffset = 48;
// Offsets 52, 56, 68 and 72 have no constants: those fields only pass through the image.
constexpr size_t kTypeOffset = 60;
constexpr size_t kCreatorOffset = 64;
constexpr size_t kRecordCountOffset = 76;

// Summing the table's sizes catches a field added or resized without kSize following.
static_assert(32 + 2 + 2 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 2 == PDBHeader::kSize,
              "header fields must fill 78 bytes");
static_assert(kRecordCountOffset + 2 == PDBHeader::kSize, "record count ends the header");

constexpr size_t kFourCharSize = 4;

}  // namespace

PDBHeader::PDBHeader() {
  // Zeroing first gives attributes, version, backup date, modification number and record count the
  // value 0.
  std::memset(image_, 0, sizeof(image_));
  SetCreationDate(CurrentPDBDate());
  SetModificationDate(CurrentPDBDate());
  SetType("DATA");
  SetName("NoName");
  SetCreator("NONE");
}

PDBHeader::~PDBHeader() = default;

void PDBHeader::SetImage(const uint8_t* src) { std::memcpy(image_, src, kSize); }

int PDBHeader::SetName(const std::string& name) {
  // A name of 32 bytes is refused, which keeps at least one zero byte in the field: a 31-byte name
  // is stored with one zero after it.
  if (name.size() >= kNameSize) return kNameTooLong;
  std::memset(image_ + kNameOffset, 0, kNameSize);
  std::memcpy(image_ + kNameOffset, name.data(), name.size());
  return kDone;
}

int PDBHeader::SetType(const std::string& type) {
  // Exactly four bytes, stored with no terminator, so GetType returns all four even where some are
  // zero.
  if (type.size() != kFourCharSize) return kBadType;
  std::memcpy(image_ + kTypeOffset, type.data(), kFourCharSize);
  return kDone;
}

int PDBHeader::SetCreator(const std::string& creator) {
  if (creator.size() != kFourCharSize) return kBadCreator;
  std::memcpy(image_ + kCreatorOffset, creator.data(), kFourCharSize);
  return kDone;
}

std::string PDBHeader::GetName() const {
  const char* name = reinterpret_cast<const char*>(image_ + kNameOffset);
  // strnlen stops at the field's end, so an image read from a file whose name has no zero byte
  // still gives at most 32 bytes.
  return std::string(name, strnlen(name, kNameSize));
}

std::string PDBHeader::GetType() const {
  return std::string(reinterpret_cast<const char*>(image_ + kTypeOffset), kFourCharSize);
}

std::string PDBHeader::GetCreator() const {
  return std::string(reinterpret_cast<const char*>(image_ + kCreatorOffset), kFourCharSize);
}

uint16_t PDBHeader::GetAttributes() const { return DecodeFixed16BE(image_ + kAttributesOffset); }
void PDBHeader::SetAttributes(uint16_t value) { EncodeFixed16BE(image_ + kAttributesOffset, value); }
uint16_t PDBHeader::GetVersion() const { return DecodeFixed16BE(image_ + kVersionOffset); }
void PDBHeader::SetVersion(uint16_t value) { EncodeFixed16BE(image_ + kVersionOffset, value); }

uint32_t PDBHeader::GetCreationDate() const {
  return DecodeFixed32BE(image_ + kCreationDateOffset);
}
void PDBHeader::SetCreationDate(uint32_t value) {
  EncodeFixed32BE(image_ + kCreationDateOffset, value);
}
uint32_t PDBHeader::GetModificationDate() const {
  return DecodeFixed32BE(image_ + kModificationDateOffset);
}
void PDBHeader::SetModificationDate(uint32_t value) {
  EncodeFixed32BE(image_ + kModificationDateOffset, value);
}
uint32_t PDBHeader::GetLastBackupDate() const {
  return DecodeFixed32BE(image_ + kLastBackupDateOffset);
}
void PDBHeader::SetLastBackupDate(uint32_t value) {
  EncodeFixed32BE(image_ + kLastBackupDateOffset, value);
}
uint32_t PDBHeader::GetModificationNumber() const {
  return DecodeFixed32BE(image_ + kModificationNumberOffset);
}
void PDBHeader::SetModificationNumber(uint32_t value) {
  EncodeFixed32BE(image_ + kModificationNumberOffset, value);
}

uint16_t PDBHeader::GetRecordCount() const { return DecodeFixed16BE(image_ + kRecordCountOffset); }
// A count of 65536 would be stored as 0; 65535 is the largest count this field holds, the
// database's kMaxRecords.
void PDBHeader::SetRecordCount(uint32_t count) {
  EncodeFixed16BE(image_ + kRecordCountOffset, static_cast<uint16_t>(count));
}

uint32_t PDBDate(int64_t now) {
  struct tm local;
#ifdef _WIN32
  // A 32-bit Windows program's time_t ends in 2038; the 64-bit calls do not.
  __time64_t seconds = now;
  // A time that cannot be broken down gives date 0.
  if (_localtime64_s(&local, &seconds) != 0) return 0;
#else
  time_t seconds = static_cast<time_t>(now);
  if (localtime_r(&seconds, &local) == nullptr) return 0;
#endif
  // Unsigned arithmetic on purpose: the value wraps in 2040 as the format's
  // readers expect, and leap days are not counted.
  uint32_t years = static_cast<uint32_t>(local.tm_year + 1900 - 1904);
  // For 1 January 2024 local time: tm_year 124 gives years 120, tm_yday 0, so the result is 120 ×
  // 365 × 86400 = 3,784,320,000, still below 2^32; about 136 such years fill the 32 bits, hence
  // the wrap in 2040.
  return (years * 365u + static_cast<uint32_t>(local.tm_yday)) * 86400u;
}

uint32_t CurrentPDBDate() {
#ifdef _WIN32
  return PDBDate(_time64(nullptr));
#else
  return PDBDate(time(nullptr));
#endif
}

}  // namespace record_store
