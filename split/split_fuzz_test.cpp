// Replays the fuzzing seed corpus through the split-and-join fuzzing entry
// in the ordinary test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "split/split_fuzz.h"

TEST(SplitFuzzTest, CorpusReplays) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VANDRY_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(runSplitAndJoin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
    ++files;
  }
  EXPECT_GT(files, 0);
}
