// The 78-byte header of a record database file, held as the image that is
// read from and written to the file.
#ifndef RECORD_STORE_PDB_HEADER_H_
#define RECORD_STORE_PDB_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace record_store {

class PDBHeader {
 public:
  static constexpr size_t kSize = 78;
  static constexpr size_t kNameSize = 32;

  // A new header: all zero, both dates set to the current date, name
  // "NoName", type "DATA", creator "NONE".
  PDBHeader();
  virtual ~PDBHeader();

  PDBHeader(const PDBHeader&) = default;
  PDBHeader& operator=(const PDBHeader&) = default;

  // Replaces the whole image with kSize bytes from `src`.
  void SetImage(const uint8_t* src);
  const uint8_t* image() const { return image_; }

  // Text fields. The setters return 0, or their code (3, 4, 5) with the
  // field left unchanged.
  int SetName(const std::string& name);
  int SetType(const std::string& type);
  int SetCreator(const std::string& creator);
  std::string GetName() const;  // bytes before the first zero byte
  std::string GetType() const;
  std::string GetCreator() const;

  uint16_t GetAttributes() const;
  void SetAttributes(uint16_t value);
  uint16_t GetVersion() const;
  void SetVersion(uint16_t value);
  uint32_t GetCreationDate() const;
  void SetCreationDate(uint32_t value);
  uint32_t GetModificationDate() const;
  void SetModificationDate(uint32_t value);
  uint32_t GetLastBackupDate() const;
  void SetLastBackupDate(uint32_t value);
  uint32_t GetModificationNumber() const;
  void SetModificationNumber(uint32_t value);
  uint16_t GetRecordCount() const;
  void SetRecordCount(uint32_t count);  // stores the low 16 bits

 private:
  uint8_t image_[kSize];
};

// Seconds since 1 January 1904 as the file's dates count them: every year
// 365 days, no time of day, wrapping modulo 2^32. `now` (seconds since 1970)
// is broken down in the local time zone. It is 64 bits wide where time_t is
// 32 (32-bit Windows), so that dates past January 2038 count on until the
// format wraps in 2040.
uint32_t PDBDate(int64_t now);
uint32_t CurrentPDBDate();

}  // namespace record_store

#endif  // RECORD_STORE_PDB_HEADER_H_
