// Encrypt of a 20-character string, per call, beside the bare key schedule
// over tables already in memory. Each Encrypt call opens and reads
// blowfish.dat, decodes it and runs the key schedule; the target is that the
// whole call costs at most 1.5 times the bare key schedule.
//
// Runs in the folder of the generated blowfish.dat (build/lib).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fetch_kit/blowfish.h"

namespace {

const char kKey[] = "Tr0ub4dor&3x";
const char kPlain[] = "The quick brown fox!";  // 20 characters

unsigned char table_bytes[fetch_kit::kTableFileSize];

void BM_KeyScheduleInMemory(benchmark::State& state) {
  for (auto _ : state) {
    fetch_kit::CipherState cipher;
    fetch_kit::DecodeTables(table_bytes, &cipher);
    fetch_kit::ExpandKey(&cipher, reinterpret_cast<const unsigned char*>(kKey), 12);
    benchmark::DoNotOptimize(cipher);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeyScheduleInMemory);

void BM_Encrypt20Characters(benchmark::State& state) {
  char output[64];
  int size = 0;
  for (auto _ : state) {
    if (fetch_kit::Encrypt(kKey, kPlain, &size, output) != 0) {
      state.SkipWithError("Encrypt failed");
      break;
    }
    benchmark::DoNotOptimize(output);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Encrypt20Characters);

}  // namespace

int main(int argc, char** argv) {
  std::string table = BLOWFISH_TABLE;
  std::FILE* file = std::fopen(table.c_str(), "rb");
  const bool read = file != nullptr &&
                    std::fread(table_bytes, 1, sizeof table_bytes, file) == sizeof table_bytes;
  if (file != nullptr) std::fclose(file);
  if (!read || chdir(table.substr(0, table.rfind('/')).c_str()) != 0) {
    std::fprintf(stderr, "cannot use %s\n", table.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
