/*
 * Checks which names count as packets and how scanPacketDirectory groups a temporary directory's
 * new packets by header group key, read back through groupNames.
 */
#include "packet/packet_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "packet/packet_run.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

// A key with no group yields an empty list, so a missing group fails the comparison instead of
// dereferencing null.
std::vector<std::string> groupNames(PacketRun& run, const std::string& key) {
  PacketGroup* g = run.groupTable.find(key);
  return g ? g->names : std::vector<std::string>{};
}

// Only the last four characters matter, compared without case: ".pkt" alone passes, while "x/pkt"
// and "a.pkt.old" fail.
TEST(PacketScanTest, NameTest) {
  struct Case {
    const char* name;
    bool packet;
  } cases[] = {{"a.pkt", true},      {"A.PKT", true},  {"a.Pkt", true},
               {"x/pkt", false},     {".pkt", true},   {"a.pkt.old", false},
               {"a.pk$", false},     {"a.bad", false}, {"a.b00", false}, {"pkt", false}};
  for (const Case& c : cases) EXPECT_EQ(hasPacketName(c.name), c.packet) << c.name;
}

TEST(PacketScanTest, GroupsByKeyInNameOrderAndSkipsNonPackets) {
  TempDir dir;
  HeaderSpec alice{{1, 2, 3, 0}};
  HeaderSpec alicePw{{1, 2, 3, 0}, {}, "SECRET"};
  HeaderSpec point{{1, 2, 3, 5}, {}, "", true};
  writeFile(dir.file("b.pkt"), buildPacket(alice, {}));
  writeFile(dir.file("B.pkt"), buildPacket(alice, {}));
  writeFile(dir.file("A.pkt"), buildPacket(alice, {}));
  writeFile(dir.file("p.pkt"), buildPacket(alicePw, {}));
  writeFile(dir.file("q.PKT"), buildPacket(point, {}));
  HeaderSpec type3 = alice;
  type3.type = 3;
  writeFile(dir.file("t.pkt"), buildPacket(type3, {}));
  // short20 holds the whole type word and short19 stops one byte into it, so only short20 is
  // grouped.
  writeFile(dir.file("short20.pkt"), buildHeader(alice).substr(0, 20));
  writeFile(dir.file("short19.pkt"), buildHeader(alice).substr(0, 19));
  writeFile(dir.file("c.pk$"), buildPacket(alice, {}));
  writeFile(dir.file("d.bad"), buildPacket(alice, {}));
  ASSERT_EQ(mkdir(dir.file("old.pkt").c_str(), 0700), 0);

  PacketRun run;
  run.directory = dir.path();
  scanPacketDirectory(run);
  // t.pkt has type 3, c.pk$ and d.bad lack the name, old.pkt is a directory and short19 is too
  // short, so none of them is grouped.
  EXPECT_EQ(run.groupTable.count(), 4u);
  // Byte order puts uppercase before lowercase.
  EXPECT_EQ(groupNames(run, "1:2/3.0!"),
            (std::vector<std::string>{"A.pkt", "B.pkt", "b.pkt"}));
  EXPECT_EQ(groupNames(run, "1:2/3.0!SECRET"), std::vector<std::string>{"p.pkt"});
  EXPECT_EQ(groupNames(run, "1:2/3.5!"), std::vector<std::string>{"q.PKT"});
  // A header cut short after its type word still counts, under the empty key.
  EXPECT_EQ(groupNames(run, ""), std::vector<std::string>{"short20.pkt"});
}

TEST(PacketScanTest, PacketsPresentBeforeAreLeftOut) {
  TempDir dir;
  writeFile(dir.file("old.pkt"), buildPacket(HeaderSpec{}, {}));
  PacketRun run;
  run.directory = dir.path();
  // old.pkt is noted before new.pkt exists, so the scan skips it.
  notePresentPackets(run);
  writeFile(dir.file("new.pkt"), buildPacket(HeaderSpec{}, {}));
  scanPacketDirectory(run);
  EXPECT_EQ(groupNames(run, "1:2/3.0!"), std::vector<std::string>{"new.pkt"});
}

}  // namespace
