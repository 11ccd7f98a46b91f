// A packet far larger than the memory a run takes: a sparse file holds a
// gigabyte of zeros between real messages, as a damaged transfer or a
// hostile sender can leave it. The run must take every message and stay
// within memory bounded by its window and its longest message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

const HeaderSpec kSender{{1, 2, 3, 0}, {1, 2, 4, 0}};

std::vector<std::string> messages(const std::string& subject, int count) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) {
    MessageSpec m;
    m.subject = subject + std::to_string(i);
    m.date = dateField("01 Jan 95  00:00:00");
    m.body = echoBody("BIG", std::string(1500 + i % 700, static_cast<char>('a' + i % 26)) + "\r");
    list.push_back(buildMessage(m));
  }
  return list;
}

std::string concat(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

long childrenPeakKb() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

TEST(LargePacketTest, AGigabyteOfGarbageBetweenMessagesIsReadInBoundedMemory) {
  TempDir dir, work;
  const std::vector<std::string> before = messages("before ", 300), after = messages("after ", 300);
  const std::string head = buildHeader(kSender) + concat(before);
  const std::string tail = concat(after) + std::string(2, '\0');
  const uint64_t hole = uint64_t{1} << 30;
  const std::string packet = dir.file("big.pkt");
  writeFile(packet, head);
  {
    int fd = ::open(packet.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }

  // The zeros read as the packet's end followed by garbage; -g skips it to
  // the messages after it and keeps the packet renamed, as it held more
  // garbage than the limit.
  ProgramResult r = runProgram(VANDRY_BINARY, {{"-g0", "-d" + dir.path()}, {}, work.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  char region[160];
  std::snprintf(region, sizeof region,
                "    removed garbage; offset $%" PRIx64 " to $%" PRIx64 " (%" PRIu64 " bytes)\n",
                static_cast<uint64_t>(head.size()), head.size() + hole - 1, hole);
  EXPECT_NE(r.out.find(region), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  600 messages were processed"), std::string::npos) << r.out;
  EXPECT_TRUE(fileExists(dir.file("big.bad")));

  std::vector<std::string> outputs;
  for (const std::string& n : directoryNames(dir.path()))
    if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) outputs.push_back(n);
  ASSERT_EQ(outputs.size(), 1u);
  const std::string out = readFile(dir.file(outputs[0]));
  EXPECT_TRUE(out.substr(58) == concat(before) + tail);

  // A run that held the packet would have taken more than the gigabyte;
  // the sanitizers' own memory comes on top of the run's few megabytes.
  EXPECT_LT(childrenPeakKb(), 256 * 1024);
}

}  // namespace
