// Replays the fuzzing seed corpus (and any inputs the fuzzer found and that
// were added to it) through the fuzzing entry, in the ordinary test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "message/message_readers_fuzz.h"

TEST(MessageReadersFuzzTest, CorpusReplays) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VANDRY_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(runMessageReaders(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
    ++files;
  }
  EXPECT_GT(files, 0) << "no corpus in " << VANDRY_FUZZ_CORPUS;
}
