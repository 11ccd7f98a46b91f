// Replays the packet run fuzz target's corpus (seeds and the inputs that
// fuzz runs found, each led by its settings bytes and header) through the
// whole packet run in the ordinary test build.
#include <gtest/gtest.h>

#include "packet/packet_run_fuzz.h"
#include "tests/test_util.h"

TEST(PacketRunFuzzTest, CorpusReplays) {
  // The run's console is captured so that it does not drown the test's
  // report; what went wrong is reported after it.
  testing::internal::CaptureStdout();
  std::vector<std::string> names = directoryNames(VANDRY_PACKET_FUZZ_CORPUS);
  std::vector<std::pair<std::string, std::string>> problems;
  for (const std::string& name : names) {
    std::string bytes = readFile(std::string(VANDRY_PACKET_FUZZ_CORPUS) + "/" + name);
    std::string problem = runPacketRunOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!problem.empty()) problems.emplace_back(name, problem);
  }
  testing::internal::GetCapturedStdout();
  for (const auto& [name, problem] : problems) ADD_FAILURE() << name << ": " << problem;
  EXPECT_GT(names.size(), 0u);
}
