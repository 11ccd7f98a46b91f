#include "base/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Pieces of the sizes messages come in, with a few larger than the buffer,
// and more of them than one gathered write takes.
std::vector<std::string> samplePieces() {
  std::vector<std::string> pieces;
  for (int i = 0; i < 3000; ++i) {
    const size_t size = i % 500 == 7 ? 300000 : (i % 2 == 0 ? 34 : 10 + (i * 37) % 2000);
    pieces.push_back(std::string(size, static_cast<char>('a' + i % 26)));
  }
  return pieces;
}

enum class Way { kCopied, kInPlace, kMixed };

struct Outcome {
  bool closed = false;
  int error = 0;
  bool failedBeforeClose = false;
  std::string bytes;
};

// Writes the pieces the given way, flushing now and then as the message
// window does after each area, and closes the file.
Outcome writeAll(const std::string& path, const std::vector<std::string>& pieces, Way way) {
  OutputFile out;
  EXPECT_TRUE(out.create(path));
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool inPlace = way == Way::kInPlace || (way == Way::kMixed && i % 3 != 0);
    if (inPlace) out.writeInPlace(pieces[i]);
    else out.write(pieces[i]);
    if (way != Way::kCopied && i % 97 == 0) out.flush();
  }
  Outcome o;
  o.failedBeforeClose = out.failed();
  o.closed = out.close();
  o.error = o.closed ? 0 : errno;
  o.bytes = readFile(path);
  return o;
}

TEST(OutputFileTest, WritesInPlaceLandInOrderBesideCopiedOnes) {
  TempDir dir;
  const std::vector<std::string> pieces = samplePieces();
  std::string expected;
  for (const std::string& p : pieces) expected += p;
  for (Way way : {Way::kCopied, Way::kInPlace, Way::kMixed}) {
    SCOPED_TRACE(static_cast<int>(way));
    const Outcome o = writeAll(dir.file("f" + std::to_string(static_cast<int>(way))), pieces, way);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.bytes == expected);
  }
}

TEST(OutputFileTest, GatheredWritesFailAsBufferedOnesDo) {
  TempDir dir;
  const std::vector<std::string> pieces = samplePieces();
  struct Case {
    const char* what;
    rlim_t limit;
  };
  const Case cases[] = {
      {"a write cut short, then one refused", 1000},
      {"cut short inside a piece larger than the buffer", 400000},
      {"the first write refused", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Outcome> outcomes;
    for (Way way : {Way::kCopied, Way::kInPlace, Way::kMixed}) {
      const std::string path = dir.file(std::string("limit") + std::to_string(c.limit) + "-" +
                                        std::to_string(static_cast<int>(way)));
      FileSizeLimit limit(c.limit);
      if (!limit.ok()) GTEST_SKIP() << "cannot set a file size limit";
      outcomes.push_back(writeAll(path, pieces, way));
    }
    const Outcome& buffered = outcomes[0];
    EXPECT_FALSE(buffered.closed);
    EXPECT_EQ(buffered.error, EFBIG);
    // What reached the file before the failure is the data's start, the
    // limit's worth of it.
    EXPECT_EQ(buffered.bytes.size(), c.limit);
    for (size_t i = 1; i < outcomes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(outcomes[i].closed, buffered.closed);
      EXPECT_EQ(outcomes[i].error, buffered.error);
      EXPECT_TRUE(outcomes[i].bytes == buffered.bytes);
      // The gathered writes met the failure before the close, and dropped
      // everything after it.
      EXPECT_TRUE(outcomes[i].failedBeforeClose);
    }
  }
}

TEST(OutputFileTest, AFailedFileRefusesFlushesAndLaterWrites) {
  OutputFile never;  // not created
  never.writeInPlace("x");
  EXPECT_TRUE(never.failed());
  EXPECT_FALSE(never.flush());
  EXPECT_FALSE(never.close());

  OutputFile idle;  // nothing to do is no failure
  EXPECT_TRUE(idle.flush());
  EXPECT_TRUE(idle.close());
}

}  // namespace
