// Replays the packet run fuzz target's corpus (seeds and the inputs that
// fuzz runs found, each led by its settings bytes) through the whole packet
// run in the ordinary test build.
#include <gtest/gtest.h>

#include "packet/packet_run_fuzz.h"
#include "tests/test_util.h"

TEST(PacketRunFuzzTest, CorpusReplays) {
  testing::internal::CaptureStdout();
  std::vector<std::string> names = directoryNames(VANDRY_PACKET_FUZZ_CORPUS);
  for (const std::string& name : names) {
    std::string bytes = readFile(std::string(VANDRY_PACKET_FUZZ_CORPUS) + "/" + name);
    EXPECT_EQ(runPacketRunOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << name;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(names.size(), 0u);
}
