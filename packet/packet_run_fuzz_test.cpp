// Replays the fuzzing seed corpus through the whole packet run in the
// ordinary test build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "packet/packet_run_fuzz.h"

TEST(PacketRunFuzzTest, CorpusReplays) {
  testing::internal::CaptureStdout();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VANDRY_FUZZ_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (uint8_t settings : {0x00, 0x01, 0x0b, 0x40, 0xc5}) {
      std::string input = static_cast<char>(settings) + bytes;
      EXPECT_EQ(runPacketRunOnce(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "")
          << entry.path() << " settings " << int{settings};
    }
    ++files;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(files, 0);
}
