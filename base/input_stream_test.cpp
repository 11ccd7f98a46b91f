#include "base/input_stream.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/test_util.h"

namespace {

TEST(InputStreamTest, EndOfInputIsSticky) {
  InputStream in(std::string("ab\0cd", 5));
  char buf[8];
  EXPECT_EQ(in.readString(), "ab");
  EXPECT_EQ(in.position(), 3u);
  EXPECT_EQ(in.read(buf, 4), 2u);  // meets the end
  EXPECT_FALSE(in.good());
  EXPECT_FALSE(in.bad());
  EXPECT_FALSE(in.seek(0));  // a seek does not make it good again
  EXPECT_EQ(in.read(buf, 1), 0u);
  EXPECT_EQ(in.readString(), "");
  EXPECT_FALSE(in.unget());
}

TEST(InputStreamTest, StringsAndUnget) {
  InputStream in(std::string("x\0tail", 6));
  EXPECT_EQ(in.readString(), "x");
  EXPECT_TRUE(in.unget());
  EXPECT_EQ(in.position(), 1u);
  EXPECT_EQ(in.readString(), "");  // the NUL again
  EXPECT_EQ(in.readString(), "tail");  // no NUL before the end: taken as far as it goes
  EXPECT_FALSE(in.good());
  EXPECT_TRUE(InputStream("").readString().empty());
}

TEST(InputStreamTest, OpenLoadsTheFileOrReportsWhy) {
  TempDir dir;
  writeFile(dir.file("p"), std::string("\x02\0z", 3));
  InputStream in;
  ASSERT_TRUE(in.open(dir.file("p")));
  EXPECT_EQ(in.size(), 3u);
  EXPECT_TRUE(in.good());

  EXPECT_FALSE(in.open(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);

  // A directory opens but cannot be read: a bad stream, not a failed open.
  ASSERT_TRUE(in.open(dir.path()));
  EXPECT_TRUE(in.bad());
  EXPECT_EQ(in.loadError(), EISDIR);
  char buf[2];
  EXPECT_EQ(in.read(buf, 2), 0u);
}

TEST(InputStreamTest, OneStreamReadsFileAfterFileWithNothingLeftOver) {
  // The run reads every packet through one stream, whose buffer is reused:
  // a smaller file must not show the tail of the larger one before it.
  TempDir dir;
  std::string large(100000, 'L'), small("s\0", 2), larger(150000, 'M');
  writeFile(dir.file("large"), large);
  writeFile(dir.file("small"), small);
  writeFile(dir.file("larger"), larger);
  InputStream in;
  for (const auto& [name, bytes] : {std::pair{"large", large}, {"small", small}, {"larger", larger},
                                    {"small", small}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(in.open(dir.file(name)));
    EXPECT_EQ(in.size(), bytes.size());
    EXPECT_EQ(in.rest(), bytes);
  }
  EXPECT_EQ(in.readString(), "s");
  EXPECT_EQ(in.readString(), "");  // the end, not the large file's bytes
  EXPECT_FALSE(in.good());
  ASSERT_TRUE(in.open(dir.file("large"), 58));  // the scan's header read
  EXPECT_EQ(in.rest(), large.substr(0, 58));
}

}  // namespace
