/* A host keeping notes in a record database file through RecordStore.
 *
 * It creates notes.pdb in the current folder, adds, inserts and removes
 * records, writes the file, opens it again through a new handle, reads it
 * back, and meets the usual failure codes on the way. Every result is
 * checked; the exit status is 0 when all of them were as expected.
 *
 * Build (Linux, installed package):
 *   cc record_store_example.c $(pkg-config --cflags --libs hostlibs-recordstore)
 * Build (Windows, MinGW, from the zip's folder):
 *   gcc -I include record_store_example.c -L lib -lRecordStore
 */
#include <stdio.h>
#include <string.h>

#include <record_store/record_store.h>

static int failures = 0;

/* Compares a result code with the one expected and says what happened. */
static void Expect(int got, int want, const char* what) {
  if (got == want) {
    printf("ok: %s -> %d\n", what, got);
  } else {
    printf("FAILED: %s -> %d, expected %d\n", what, got, want);
    ++failures;
  }
}

/* Says whether a condition about the results holds. */
static void Check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

/* The record at `index` must hold exactly `text` (stored with its
 * terminating zero, as this host stores its notes). */
static void ExpectRecord(int handle, int index, const char* text) {
  int length = -1;
  const char* bytes = (const char*)GetRecord(handle, index, &length);
  int same = bytes != NULL && length == (int)strlen(text) + 1 && memcmp(bytes, text, length) == 0;
  printf("%s: record %d is \"%s\"\n", same ? "ok" : "FAILED", index, text);
  if (!same) ++failures;
}

static int AddNote(int handle, const char* text) {
  return AppendRecord(handle, text, (int)strlen(text) + 1);
}

/* The size of the file on disk, or -1. */
static long FileSize(const char* path) {
  FILE* file = fopen(path, "rb");
  long size = -1;
  if (file != NULL) {
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    fclose(file);
  }
  return size;
}

int main(void) {
  static const char kFile[] = "notes.pdb";
  int handle = 0;

  /* A new file: creator and type are exactly 4 characters, the database
   * name at most 31. The file exists (empty) from here on. */
  Expect(CreatePDBFile(kFile, "MEMO", "Notes", "DATA", &handle), RECORDSTORE_OK,
         "CreatePDBFile notes.pdb");
  Expect(AddNote(handle, "buy milk"), RECORDSTORE_OK, "AppendRecord");
  Expect(AddNote(handle, "call the bank"), RECORDSTORE_OK, "AppendRecord");
  Expect(AddNote(handle, "water the plants"), RECORDSTORE_OK, "AppendRecord");
  /* InsertRecord puts a record before an existing one; it never appends. */
  Expect(InsertRecord(handle, 0, "first things first", (int)sizeof "first things first"),
         RECORDSTORE_OK, "InsertRecord at 0");
  Expect(InsertRecord(handle, 4, "at the end", (int)sizeof "at the end"), RECORDSTORE_BAD_INDEX,
         "InsertRecord at the count (use AppendRecord)");
  Expect(RemoveRecord(handle, 2), RECORDSTORE_OK, "RemoveRecord 2 (\"call the bank\")");
  Expect(RemoveRecord(handle, 3), RECORDSTORE_BAD_INDEX, "RemoveRecord past the end");

  /* Nothing is in the file before WritePDBFile. */
  Check(FileSize(kFile) == 0, "the file is still empty before WritePDBFile");
  Expect(WritePDBFile(handle), RECORDSTORE_OK, "WritePDBFile");
  /* 78-byte header, 8 bytes per record entry, then the records back to back. */
  long expected_size = 78 + 3 * 8 + (long)(sizeof "first things first" + sizeof "buy milk" +
                                           sizeof "water the plants");
  Check(FileSize(kFile) == expected_size, "the written file has header, entries and records");
  Expect(ClosePDBFile(handle), RECORDSTORE_OK, "ClosePDBFile");
  Expect(ClosePDBFile(handle), RECORDSTORE_BAD_HANDLE, "ClosePDBFile again");

  /* Open it again: a new, higher handle. OpenPDBFile does not read; the
   * database stays empty until ReadPDBFile. */
  int reopened = 0;
  Expect(OpenPDBFile(kFile, &reopened), RECORDSTORE_OK, "OpenPDBFile notes.pdb");
  Check(reopened > handle, "the new handle is higher than the closed one");
  int length = -1;
  Check(GetRecord(reopened, 0, &length) == NULL && length == 0, "GetRecord before ReadPDBFile finds nothing");
  Expect(ReadPDBFile(reopened), RECORDSTORE_OK, "ReadPDBFile");
  ExpectRecord(reopened, 0, "first things first");
  ExpectRecord(reopened, 1, "buy milk");
  ExpectRecord(reopened, 2, "water the plants");
  Check(GetRecord(reopened, 3, &length) == NULL && length == 0, "GetRecord past the end gives null and length 0");

  /* The address GetRecord gives stays valid while other records come and
   * go, until its own record is removed or the file closed. */
  const void* kept = GetRecord(reopened, 2, &length);
  Expect(InsertRecord(reopened, 0, "new first", (int)sizeof "new first"), RECORDSTORE_OK,
         "InsertRecord at 0");
  Check(GetRecord(reopened, 3, &length) == kept, "the record moved up one index, not in memory");

  /* A record longer than 65000 bytes is refused and nothing is added. */
  static char big[65001];
  Expect(AppendRecord(reopened, big, (int)sizeof big), RECORDSTORE_RECORD_TOO_LONG,
         "AppendRecord of 65001 bytes");
  Expect(AppendRecord(reopened, big, 65000), RECORDSTORE_OK, "AppendRecord of 65000 bytes");
  /* Closing without WritePDBFile drops the changes. */
  Expect(ClosePDBFile(reopened), RECORDSTORE_OK, "ClosePDBFile without writing");
  Check(FileSize(kFile) == expected_size, "the file keeps what was last written");

  /* Failures of opening and creating. */
  int unused = 0;
  Expect(OpenPDBFile("no-such-file.pdb", &unused), RECORDSTORE_OPEN_FAILED,
         "OpenPDBFile of a missing file");
  /* A wrong creator, name or type is refused with its own code, but the
   * file is created and the handle is valid: close it like any other. */
  int odd = 0;
  Expect(CreatePDBFile("odd.pdb", "ABC", "Odd", "DATA", &odd), RECORDSTORE_BAD_CREATOR,
         "CreatePDBFile with a 3-character creator");
  Expect(ClosePDBFile(odd), RECORDSTORE_OK, "ClosePDBFile of that handle");
  Expect(ReadPDBFile(odd), RECORDSTORE_BAD_HANDLE, "ReadPDBFile with a closed handle");

  printf("%s\n", failures == 0 ? "record_store_example: all checks passed"
                               : "record_store_example: some checks FAILED");
  return failures == 0 ? 0 : 1;
}
