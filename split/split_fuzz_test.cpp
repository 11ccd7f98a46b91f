// Replays the split-and-join fuzz target's corpus (seeds and the inputs that
// fuzz runs found) through its fuzzing entry in the ordinary test build.
#include <gtest/gtest.h>

#include "split/split_fuzz.h"
#include "tests/test_util.h"

TEST(SplitFuzzTest, CorpusReplays) {
  std::vector<std::string> names = directoryNames(VANDRY_SPLIT_FUZZ_CORPUS);
  for (const std::string& name : names) {
    std::string bytes = readFile(std::string(VANDRY_SPLIT_FUZZ_CORPUS) + "/" + name);
    EXPECT_EQ(runSplitAndJoin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << name;
  }
  EXPECT_GT(names.size(), 0u);
}
