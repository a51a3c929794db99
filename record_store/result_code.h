// Result codes of the record database model and of the exports.
#ifndef RECORD_STORE_RESULT_CODE_H_
#define RECORD_STORE_RESULT_CODE_H_

namespace record_store {

enum ResultCode : int {
  kDone = 0,
  kDatabaseFull = 1,        // the list already holds 65535 records
  kIndexOutOfRange = 2,     // index not below the number of records
  kNameTooLong = 3,         // name of 32 bytes or more
  kBadType = 4,             // type not exactly 4 bytes
  kBadCreator = 5,          // creator not exactly 4 bytes
  kRecordTooLong = 6,       // record data longer than 65000 bytes
  kReadFailed = 8,          // the read from the file failed
  kWriteFailed = 9,         // the write to the file failed; the file is as before
  kWriteDamaged = 10,       // the write failed part way; the file's old content is lost
  kCannotOpen = 100,        // the file does not open in the mode needed
  kHandleNotFound = 200,
};

}  // namespace record_store

#endif  // RECORD_STORE_RESULT_CODE_H_
