#include "base/input_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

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

namespace {

// Strings of many lengths, some longer than a piece, back to back.
std::vector<std::string> sampleStrings(size_t longest) {
  std::vector<std::string> strings;
  for (int i = 0; i < 4000; ++i) {
    size_t size = (static_cast<size_t>(i) * 7919) % 1500;
    if (i % 1000 == 999) size = longest;
    strings.push_back(std::string(size, static_cast<char>('A' + i % 26)));
  }
  return strings;
}

TEST(InputStreamTest, APacketLargerThanTheBufferIsReadInPiecesOfBoundedSize) {
  TempDir dir;
  struct Case {
    const char* what;
    size_t longest;
    size_t mostCapacity;
  };
  const Case cases[] = {
      {"strings shorter than a piece", 60000, InputStream::kPieceSize},
      {"a string four pieces long", 4 * InputStream::kPieceSize, 16 * InputStream::kPieceSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> strings = sampleStrings(c.longest);
    std::string file;
    for (const std::string& s : strings) file += s + '\0';
    writeFile(dir.file("big"), file);
    InputStream in;
    ASSERT_TRUE(in.open(dir.file("big")));
    EXPECT_EQ(in.size(), file.size());
    size_t i = 0;
    std::array<std::string_view, 4> four;
    while (i + 4 <= strings.size()) {
      ASSERT_EQ(in.readStrings(four), 4u);
      for (std::string_view s : four) ASSERT_TRUE(s == strings[i++]) << i;
    }
    for (; i < strings.size(); ++i) ASSERT_TRUE(in.readString() == strings[i]);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.readString(), "");
    EXPECT_FALSE(in.good());
    EXPECT_EQ(in.position(), file.size());
    // As large as the longest string needs, not as the file.
    EXPECT_LE(in.bufferCapacity(), c.mostCapacity);
  }
}

TEST(InputStreamTest, SeeksBackBeforeTheBufferReadTheBytesAgain) {
  TempDir dir;
  std::string file;
  for (int i = 0; file.size() < 3 * InputStream::kPieceSize; ++i) file += std::to_string(i) + ',';
  writeFile(dir.file("f"), file);
  InputStream in;
  ASSERT_TRUE(in.open(dir.file("f")));
  std::string got(20, '\0');
  for (uint64_t at : {uint64_t{2} * InputStream::kPieceSize + 5, uint64_t{7},
                      uint64_t{InputStream::kPieceSize} - 3, uint64_t{0}}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(in.seek(at));
    ASSERT_EQ(in.read(got.data(), got.size()), got.size());
    EXPECT_EQ(got, file.substr(at, got.size()));
  }
  // A byte given back after the buffer moved past it is read again.
  ASSERT_TRUE(in.seek(InputStream::kPieceSize - 1));
  char two[2];
  ASSERT_EQ(in.read(two, 2), 2u);
  ASSERT_TRUE(in.seek(2 * InputStream::kPieceSize + 10));  // the buffer moves on
  ASSERT_EQ(in.read(two, 1), 1u);
  ASSERT_TRUE(in.seek(InputStream::kPieceSize));
  ASSERT_TRUE(in.unget());
  ASSERT_EQ(in.read(two, 1), 1u);
  EXPECT_EQ(two[0], file[InputStream::kPieceSize - 1]);
}

TEST(InputStreamTest, ASearchCrossesAGigabyteHoleWithinItsBuffer) {
  // A sparse file: a byte, a gigabyte of zeros that take no disk, the mark
  // searched for. The search reads all of it and holds one piece at a time.
  TempDir dir;
  const uint64_t hole = uint64_t{1} << 30;
  {
    writeFile(dir.file("sparse"), "x");
    int fd = ::open(dir.file("sparse").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\x02tail", 5, static_cast<off_t>(1 + hole)), 5);
    ::close(fd);
  }
  InputStream in;
  ASSERT_TRUE(in.open(dir.file("sparse")));
  char x;
  ASSERT_EQ(in.read(&x, 1), 1u);
  ASSERT_TRUE(in.skipTo(0x02));
  EXPECT_EQ(in.position(), 1 + hole);
  EXPECT_EQ(in.readString(), "\x02tail");
  EXPECT_EQ(in.bufferCapacity(), InputStream::kPieceSize);
  // Without the mark the search ends at the end, the stream no longer good.
  ASSERT_TRUE(in.open(dir.file("sparse")));
  EXPECT_FALSE(in.skipTo(0x03));
  EXPECT_FALSE(in.good());
  EXPECT_FALSE(in.bad());
  EXPECT_EQ(in.position(), hole + 6);
  EXPECT_EQ(in.size(), hole + 6);
}

}  // namespace

namespace {

TEST(InputStreamTest, AStringCutByTheEndTakesNoMoreThanTheFile) {
  // A body without its NUL up to the end of a large file: the buffer grows
  // with the string, but not beyond the file (and a byte to meet its end).
  TempDir dir;
  const std::string file(5 * InputStream::kPieceSize + 123, 'b');
  writeFile(dir.file("cut"), file);
  InputStream in;
  ASSERT_TRUE(in.open(dir.file("cut")));
  EXPECT_TRUE(in.readString() == file);
  EXPECT_FALSE(in.good());
  EXPECT_LE(in.bufferCapacity(), file.size() + 1);
}

}  // namespace
