/* The host whose process get_file_bench measures: it loads FetchKit and
 * calls GetFile once, and nothing else, so that its peak resident memory is
 * what FetchKit costs a host beside what `curl -s -o` costs.
 *
 *   get_file_host URL PATH      exit status: GetFile's result */
#include "fetch_kit/fetch_kit.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return GetFile(argv[1], argv[2], 1, 0, 0);
}
