// Writes the seed corpora of the fuzz targets: message streams with the
// damage the readers must handle (message/fuzz_corpus), long messages and
// parts for splitting and joining (split/fuzz_corpus), and packets for the
// whole run, each led by the three settings bytes that the run's target
// reads first (packet/fuzz_corpus). The packet seeds reach the paths that
// short inputs never do: the 99-part limit, a text line too long for a later
// part, the bound on parts waiting to be joined, renames to ".b00" to ".b99"
// and past them, failed output writes and running out of packet names, the
// run's report, a check before the run, and a killed run's leftovers.
// Run once from the source tree when the seeds need remaking:
//   build/test/make_fuzz_corpus .
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "packet/packet_run_fuzz.h"
#include "split/message_split.h"
#include "split/split_kludge.h"
#include "tests/message_fixture.h"
#include "tests/packet_builder.h"

namespace {
void write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// First settings byte of the packet run's target: bit 0 garbage removal,
// bits 1-2 sort order, bits 3-5 window size less one, bit 6 splitting by
// 400 bytes, bit 7 three messages per packet instead of one.
constexpr uint8_t kGarbage = 0x01, kSplit = 0x40, kThreePerPacket = 0x80;
constexpr uint8_t window(uint8_t size) { return static_cast<uint8_t>((size - 1) << 3); }
// Second byte: bits 0-1 rename targets taken (none, .bad, .bad to .b98,
// all), bit 2 a small bound on waiting parts, bit 3 a high garbage limit,
// bit 4 output files limited to a few hundred bytes, bit 5 every final name
// taken.
constexpr uint8_t kBadTaken = 1, kUpToB98Taken = 2, kAllTaken = 3, kSmallPartBound = 4,
                  kHighGarbageLimit = 8, kSmallFiles = 0x10, kFinalNamesTakenForHours = 0x20;

// Bits 6-7 with bit 4: a higher size limit; in a report: an archiver ran
// (bit 6) and exited rather than being killed (bit 7).
constexpr uint8_t kArchiverRan = 0x40, kArchiverExited = 0x80;

// Third byte: bits 0-3 what befalls the packet between the scan and the
// end of the run (packet_run_fuzz::RunEvent), bit 4 a second packet of the
// same bytes in the group, bit 5 that one present before the run, bit 6 the
// run's report, bit 7 a check first (with kSomeTempNames bits 6-7 also
// count more temporary names taken).
using namespace packet_run_fuzz;

// The settings bytes and the packet's header: a plain type 2 header unless
// another is given.
std::string settings(uint8_t first, uint8_t second, uint8_t around = 0,
                     const HeaderSpec& header = HeaderSpec{}) {
  return std::string{static_cast<char>(first), static_cast<char>(second), static_cast<char>(around)} +
         buildHeader(header);
}

std::string lines(int n, const std::string& what) {
  std::string text;
  for (int i = 0; i < n; ++i) text += what + " " + std::to_string(i) + " of a longer text\r";
  return text;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string root = argv[1];
  const std::string readers = root + "/message/fuzz_corpus";
  const std::string split = root + "/split/fuzz_corpus";
  const std::string packets = root + "/packet/fuzz_corpus";
  const std::string zero(2, '\0');
  const std::string echo = buildMessage({.to = "All", .body = echoBody("FIDO.TEST", "Hi\r--- \r")});

  std::vector<std::pair<std::string, std::string>> streams = {
      {"clean", buildMessage({}) + echo + zero},
      {"one_blank_date", buildMessage({.date = rawDate("24 Dec 93 18:05:59")}) + zero},
      {"grunged_dates", buildMessage({.date = rawDate("1 Jan 1980")}) + buildMessage({.date = rawDate("1 Jan ")}) +
                            buildMessage({.date = dateField("01 Jan 80  00:00:00X")}) + echo},
      {"long_fields", buildMessage({.to = std::string(40, 't'), .from = std::string(37, 'f'),
                                    .subject = std::string(80, 's')}) + zero},
      {"garbage_between", "junk" + buildMessage({}) + "stray" + echo + zero + std::string(40, 'j') + buildMessage({})},
      {"cut_in_subject", buildMessage({}) + buildMessage({}).substr(0, 46)},
      {"body_without_nul", echo + buildMessage({.body = "AREA:X", .bodyNul = false})},
  };

  // Splitting and joining: long messages, a gateway message, parts of a
  // message split by 400 bytes arriving out of order, a broken SPLIT line.
  const std::string text = lines(24, "line");
  const std::string ids = "\x01MSGID: 2:280/1027 1234abcd\r\x01MSGID: 2:280/1027 5678\r";
  const std::string trailer = "--- tear\r * Origin: Home (2:280/1027.3)\rSEEN-BY: 280/1\r";
  const std::string longEcho = buildMessage({.body = "AREA:FIDO\r" + ids + text + "--- mid\r" + text + trailer});
  std::vector<std::pair<std::string, std::string>> splitting = {
      {"long_echo", longEcho + zero},
      {"gateway", buildMessage({.to = "UUCP", .body = ids + "To: bob@example.com\r\r\nTo: quoted\r" + text + "tail"}) + zero},
  };
  std::vector<Message> parts = splitMessage(readMessage(longEcho), 400, 77);
  std::string shuffled;
  for (size_t i = parts.size(); i-- > 0;) shuffled += packedBytes(parts[i]);
  splitting.push_back({"split_parts", shuffled + zero});
  std::string broken = packedBytes(parts[0]);
  broken.replace(broken.find("01/"), 5, "0x/ 9");
  splitting.push_back({"split_broken", broken + packedBytes(parts[1]) + zero});
  // More than 99 parts at 400 bytes.
  const std::string hundredParts = buildMessage({.body = "AREA:FIDO\r" + lines(1000, "line") + trailer});
  splitting.push_back({"split_99_parts", hundredParts + zero});
  // A text line that would fit beside part 1's fixed lines at 400 bytes but
  // not beside those of a later part, whose subject is two bytes longer.
  const std::string laterLine = buildMessage(
      {.subject = std::string(60, 's'), .body = "AREA:FIDO\r" + lines(8, "line") + std::string(150, 'x') + "\r" + text});
  splitting.push_back({"split_later_part_guard", laterLine + zero});
  // Found by fuzzing: an LF-led "To:" line before the MSGID line of a
  // message to UUCP, repeated in the text where a part begins.
  const std::string to = "To: bob@example.com, carol@example.com\r";
  splitting.push_back({"split_lf_to_repeat",
                       buildMessage({.to = "UUCP", .body = "\n" + to + ids + lines(9, "line") + to + text}) + zero});

  // Lines so short that their places are not kept, too many for 99 parts
  // at 400 bytes.
  std::string shortLines = "AREA:FIDO\r";
  for (int i = 0; i < 9000; ++i) shortLines += "ab\r";
  const std::string shortLined = buildMessage({.body = shortLines});
  splitting.push_back({"split_short_lines_99_parts", shortLined + zero});

  for (const auto& [name, bytes] : streams) write(readers, name, bytes);
  for (const auto& [name, bytes] : splitting) {
    write(readers, name, bytes);
    write(split, name, bytes);
  }

  // The packet run: every stream above under a few settings, then the
  // paths that need settings of their own.
  const uint8_t common[][2] = {{0x00, 0}, {kGarbage, 0}, {window(2) | 0x02 | kGarbage, 0},
                               {kSplit, 0}, {kThreePerPacket | kSplit | window(1) | 0x04 | kGarbage, 0}};
  for (const auto* list : {&streams, &splitting})
    for (const auto& [name, bytes] : *list)
      for (const auto& s : common)
        write(packets, name + "_" + std::to_string(s[0]), settings(s[0], s[1]) + bytes);
  const std::string garbage = "junk" + buildMessage({}) + "stray" + echo + zero;
  write(packets, "rename_b99", settings(kGarbage, kUpToB98Taken) + garbage);
  write(packets, "rename_none_free", settings(kGarbage, kAllTaken) + garbage);
  write(packets, "rename_bad_taken", settings(kGarbage, kBadTaken) + garbage);
  write(packets, "garbage_kept", settings(kGarbage, kHighGarbageLimit) + garbage);
  write(packets, "split_99_parts_run", settings(kSplit, 0) + hundredParts + zero);
  write(packets, "split_later_part_guard_run", settings(kSplit, 0) + laterLine + zero);
  // Parts of three sets, none complete, beyond a bound of 1500 bytes.
  std::string waiting;
  for (uint32_t set = 0; set < 3; ++set) {
    std::vector<Message> p = splitMessage(readMessage(longEcho), 400, 100 + set);
    for (size_t i = 0; i + 1 < p.size(); ++i) waiting += packedBytes(p[i]);
  }
  write(packets, "part_bound", settings(kSplit, kSmallPartBound) + waiting + zero);
  // Output writes that fail: while the window is full (a window of one,
  // a packet per message) and in the final flush (a window larger than the
  // packet's messages).
  std::string many;
  for (int i = 0; i < 12; ++i) many += buildMessage({.body = echoBody("AREA" + std::to_string(i % 3), text)});
  write(packets, "write_fails_window_full", settings(window(1), kSmallFiles) + many + zero);
  std::string few;
  for (int i = 0; i < 5; ++i) few += buildMessage({.body = echoBody("AREA" + std::to_string(i % 3), text)});
  write(packets, "write_fails_flush", settings(window(8), kSmallFiles) + few + zero);
  write(packets, "write_fails_split", settings(kSplit | window(2), kSmallFiles) + longEcho + many + zero);
  write(packets, "no_final_names", settings(0, kFinalNamesTakenForHours) + many + zero);

  // Every header variant, alone and with a second packet of the same
  // sender: 2+, a point's 2+ with net 65535 (FSC-0048), 2.2 of a node, of a
  // point and of another domain with a password.
  HeaderSpec plus{{1, 2, 3, 4}, {1, 2, 1, 0}, "", true};
  HeaderSpec fsc48{{1, 65535, 3, 7}, {1, 2, 1, 0}, "PW", true};
  fsc48.auxNet = 2;
  HeaderSpec node22{{1, 2, 3, 0}, {1, 2, 1, 0}, "PW"};
  node22.type22 = true;
  node22.origDomain = node22.destDomain = "fidonet";
  HeaderSpec point22 = node22;
  point22.orig.point = 9;
  HeaderSpec other22 = node22;
  other22.origDomain = "othernet";
  other22.password = "SECRET";
  const std::pair<const char*, HeaderSpec> variants[] = {
      {"plus", plus}, {"fsc48", fsc48}, {"node22", node22}, {"point22", point22}, {"other22", other22}};
  for (const auto& [name, header] : variants) {
    write(packets, std::string("header_") + name, settings(0, 0, 0, header) + many + zero);
    write(packets, std::string("header_") + name + "_two", settings(kThreePerPacket, 0, kSecondPacket, header) + few + zero);
  }
  // A header cut short: the scan takes it by its type word, the run cannot
  // read it.
  write(packets, "header_cut", settings(0, 0).substr(0, 3 + 30));

  // Between the scan and the run, or before the inputs are deleted.
  const std::pair<const char*, uint8_t> events[] = {
      {"vanishes", kVanishes}, {"other_sender", kOtherSender}, {"link", kLink}, {"fifo", kFifo},
      {"undeletable", kUndeletable}, {"temp_names_taken", kSomeTempNames}, {"all_final_names_taken", kAllFinalNames},
      {"replaced_after_read", kReplacedAfterRead}, {"grown_after_read", kGrownAfterRead}};
  for (const auto& [name, event] : events) {
    write(packets, std::string("event_") + name, settings(0, 0, event) + few + zero);
    write(packets, std::string("event_") + name + "_two", settings(0, 0, event | kSecondPacket) + few + zero);
  }
  write(packets, "event_undeletable_damaged", settings(kGarbage, 0, kUndeletable) + garbage);
  write(packets, "event_more_temp_names_taken",
        settings(kThreePerPacket, 0, kSomeTempNames | 0xc0 | kSecondPacket, node22) + many + zero);
  write(packets, "present_before", settings(0, 0, kSecondPresentBefore) + few + zero);

  // Fifteen "01/01" SPLIT lines: a set of one part each, joined ten times
  // in a row and then filed as it stands.
  std::string oneOfOne = SplitKludge::makeLine(0, 1, 2, 5);
  oneOfOne.replace(SplitKludge::kPartColumn, 5, "01/01");
  std::string manyJoins = "AREA:ECHO\r";
  for (int i = 0; i < 15; ++i) manyJoins += oneOfOne;
  write(packets, "ten_joins", settings(kSplit, 0) + buildMessage({.body = manyJoins + "text\r"}) + zero);
  // A complete set whose part 1 has its SPLIT mark inside a line: the join
  // fails and the parts leave as they came.
  std::vector<Message> midLine = splitMessage(readMessage(longEcho), 400, 55);
  std::string setBytes;
  for (size_t i = 0; i < midLine.size(); ++i) {
    std::string part = packedBytes(midLine[i]);
    if (i == 0) part.insert(part.find("\x01SPLIT"), "mid ");
    setBytes += part;
  }
  write(packets, "split_mark_mid_line", settings(kSplit, 0) + setBytes + zero);
  // Reply prefixes under the subject order.
  std::string replies;
  for (const char* subject : {"Re^2: Topic", "Topic", "RE: Topic", "re: Other", "Re^10: x", "Rex: y"})
    replies += buildMessage({.subject = subject, .body = echoBody("A")});
  // A window of eight, whose bits also give the subject order.
  write(packets, "subject_replies", settings(window(8), 0) + replies + zero);
  write(packets, "split_short_lines_99_parts_run", settings(kSplit, 0) + shortLined + zero);

  // The run's report, and a check of the inbound before the run whose
  // records must be the run's: clean and damaged packets, every header
  // variant, names for damaged packets taken (the check plans them as the
  // run takes them), a group that fails, an archiver that exited or was
  // killed, and a report whose disk is full.
  const uint8_t both = kWriteReport | kCheckFirst;
  write(packets, "report_clean", settings(kThreePerPacket, kArchiverRan | kArchiverExited, kWriteReport) + few + zero);
  write(packets, "report_archiver_killed", settings(kGarbage, kArchiverRan, kWriteReport) + garbage);
  write(packets, "report_disk_full", settings(window(1), kSmallFiles, kWriteReport) + many + zero);
  write(packets, "check_clean_two", settings(kThreePerPacket, 0, both | kSecondPacket) + few + zero);
  write(packets, "check_present_before", settings(0, 0, both | kSecondPresentBefore) + few + zero);
  write(packets, "check_damaged_two", settings(kGarbage, kBadTaken, both | kSecondPacket) + garbage);
  write(packets, "check_no_rename_free", settings(kGarbage, kAllTaken, both) + garbage);
  write(packets, "check_garbage_kept", settings(kGarbage, kHighGarbageLimit, both) + garbage);
  write(packets, "check_split_join", settings(kSplit, 0, both) + shuffled + longEcho + zero);
  write(packets, "check_group_fails", settings(0, 0, both).substr(0, 3 + 30));
  write(packets, "check_bad_message", settings(0, 0, both) + buildMessage({}) + buildMessage({}).substr(0, 46));
  write(packets, "check_temp_names_taken", settings(0, 0, both | kSomeTempNames) + few + zero);
  write(packets, "check_vanishes", settings(0, 0, both | kVanishes) + few + zero);
  // The same packet delivered again while the check and then the run read.
  write(packets, "check_replaced_after_read", settings(0, 0, both | kReplacedAfterRead) + few + zero);
  for (const auto& [name, header] : variants)
    write(packets, std::string("check_header_") + name, settings(0, 0, both, header) + few + zero);
  // A killed run's temporary packets beside look-alikes; the final names of
  // a month taken, alone and over those of the next hours.
  write(packets, "event_leftovers", settings(0, 0, both | kLeftovers) + few + zero);
  write(packets, "event_month_of_final_names", settings(0, 0, kMonthOfFinalNames) + few + zero);
  write(packets, "event_month_over_hours",
        settings(kThreePerPacket, kFinalNamesTakenForHours, both | kMonthOfFinalNames) + many + zero);
  return 0;
}
