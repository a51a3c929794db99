// Subcommands of FetchKit's string cipher: Encrypt and Decrypt.
#include <unistd.h>

#include <string>

#include "hostcli/exports.h"
#include "hostcli/host.h"

namespace hostcli {
namespace {

// Upper bound on --text, enforced by CheckText before the export is called.
constexpr size_t kMaxText = 1 << 20;

// Prints at most one note after a failed call: a wrong key length first, else an unreadable
// blowfish.dat in the current folder.
void Hints(int result, const std::string& key) {
  if (result == 0) return;
  if (key.size() != 12) {
    PrintField("note", "the key must be exactly 12 characters");
  } else if (access("blowfish.dat", R_OK) != 0) {
    PrintField("note", "blowfish.dat is not readable in the current folder (use -C DIR)");
  }
}

bool RunCipher(Host& host, const Args& a, bool encrypt) {
  const char* export_name = encrypt ? "Encrypt" : "Decrypt";
  auto call = host.Export<CipherFn>("FetchKit", export_name);
  const std::string& text = a.Get("text");
  // The caller sizes the output: whole 8-byte blocks as hex for Encrypt; the
  // deciphered blocks and a terminator for Decrypt.
  size_t capacity = encrypt ? 16 * ((text.size() + 1 + 7) / 8) + 1 : text.size() / 2 + 9;
  // Worked sizes: encrypting 5 characters gives one block, 17 bytes; 8 characters gives two
  // blocks, 33 bytes; decrypting 32 hex digits gives 25 bytes.
  GuardedBuffer output(capacity);
  // -1 shows whether the export wrote a size.
  int size = -1;
  int result = call(a.Get("key").c_str(), text.c_str(), &size, output.data());
  PrintResult(export_name, result, FetchResultName(result));
  PrintField("size", size);
  // The full capacity is printed, so bytes past the result are visible too.
  PrintText(encrypt ? "cipher text" : "plain text", output.data(), output.capacity());
  Hints(result, a.Get("key"));
  // Checked after printing so a broken guard still shows the output.
  if (!output.Intact()) return ReportOverrun(export_name, "output");
  return result == 0;
}

// An empty message accepts the arguments; the chain state is not used.
std::string CheckText(const Args& a, ChainState*) {
  return a.Get("text").size() > kMaxText ? "--text: longer than 1 MiB" : "";
}

}  // namespace

void AddCipherCommands(std::vector<Command>* commands) {
  commands->push_back(Command{
      "encrypt", "FetchKit", "Encrypt",
      "Encipher a string into hex (reads blowfish.dat from the current folder).",
      {RequiredStr("key", "KEY", "key, 12 characters"),
       RequiredStr("text", "TEXT", "the plain text")},
      CheckText, [](Host& host, const Args& a) { return RunCipher(host, a, true); }});
  commands->push_back(Command{
      "decrypt", "FetchKit", "Decrypt",
      "Decipher hex back into a string (reads blowfish.dat from the current folder).",
      {RequiredStr("key", "KEY", "key, 12 characters"),
       RequiredStr("text", "HEX", "the cipher text, uppercase hex")},
      CheckText, [](Host& host, const Args& a) { return RunCipher(host, a, false); }});
}

}  // namespace hostcli
