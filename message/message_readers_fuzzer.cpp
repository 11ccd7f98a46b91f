// libFuzzer target: arbitrary bytes through the plain and the
// garbage-skipping message readers. Built with `make fuzz`.
#include <cstdio>
#include <cstdlib>

#include "message/message_readers_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = runMessageReaders(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "message readers: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
