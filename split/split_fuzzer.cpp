// libFuzzer target: SPLIT lines, splitting and joining over the messages of
// arbitrary bytes. Built with `make fuzz FUZZER=split_fuzzer`.
#include <cstdio>
#include <cstdlib>

#include "split/split_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = runSplitAndJoin(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "split and join: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
