// libFuzzer target: arbitrary packet contents through the whole packet run
// (reading, the window, writing, completion). Built with `make fuzz`.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "packet/packet_run_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    // The run's console lines would drown the fuzzer's own report.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    return true;
  }();
  (void)quiet;
  std::string problem = runPacketRunOnce(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "packet run: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
