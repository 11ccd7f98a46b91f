#include "packet/run_report.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/report_file.h"
#include "base/run_log.h"
#include "packet/packet_run.h"
#include "packet/packet_run_fuzz.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

using Json = nlohmann::json;

// The inbound of a packet run fuzz input as its harness makes it: one
// packet of the input's header and messages, the names a damaged
// packet could take already taken as its second byte says, and the run's
// settings from its first byte. The harness's injected failures (a full
// disk, every final name taken) are left out: a check cannot foresee them.
void makeInbound(const std::string& input, const std::string& dir) {
  const uint8_t more = input.size() > 1 ? static_cast<uint8_t>(input[1]) : 0;
  // The packet as the fuzz target writes it: its header and messages follow
  // the settings bytes. What the target does around the run (the third
  // byte) is left out: a check cannot foresee what happens after it.
  const size_t settingsSize = packet_run_fuzz::kSettingsSize;
  writeFile(dir + "/in.pkt", input.size() > settingsSize ? input.substr(settingsSize) : "");
  const int takenNames[] = {0, 1, 100, 101};
  for (int k = 0; k < takenNames[more & 3]; ++k) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".b%02d", k - 1);
    writeFile(dir + "/" + (k == 0 ? std::string("in.bad") : std::string("in") + ext), "");
  }
}

std::vector<Json> runOnce(const std::string& input, const std::string& dir, bool check,
                          const std::string& reportPath) {
  const uint8_t settings = input.empty() ? 0 : static_cast<uint8_t>(input[0]);
  const uint8_t more = input.size() > 1 ? static_cast<uint8_t>(input[1]) : 0;
  PacketRun run;
  run.directory = dir;
  run.check = check;
  packet_run_fuzz::configureRun(run, settings, more);
  ReportFile file;
  EXPECT_TRUE(file.open(reportPath));
  RunReport report(file, 0, 1, check);
  run.report = &report;
  RunLog::setSilent(check);
  scanPacketDirectory(run);
  processGroups(run);
  RunLog::setSilent(false);
  std::vector<Json> records;
  std::istringstream lines(readFile(reportPath));
  for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
  unlink(reportPath.c_str());
  return records;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const std::string& n : directoryNames(dir)) {
    struct stat st {};
    lstat((dir + "/" + n).c_str(), &st);
    state[n] = std::to_string(st.st_mode) + "/" + readFile(dir + "/" + n);
  }
  return state;
}

// What a check says of each packet and group is what the run then does:
// over every input of the packet run corpus, the check leaves the inbound
// as it was, and its records match the run's field by field (the new
// packets' names aside, which a check does not give).
TEST(RunReportTest, CheckPredictsTheRunOverThePacketRunCorpus) {
  testing::internal::CaptureStdout();
  TempDir reports;
  const std::vector<std::string> names = directoryNames(VANDRY_PACKET_FUZZ_CORPUS);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string input = readFile(std::string(VANDRY_PACKET_FUZZ_CORPUS) + "/" + name);
    TempDir dir;
    makeInbound(input, dir.path());
    const auto before = snapshot(dir.path());
    std::vector<Json> check = runOnce(input, dir.path(), true, reports.file("check"));
    EXPECT_EQ(snapshot(dir.path()), before);
    std::vector<Json> done = runOnce(input, dir.path(), false, reports.file("run"));
    ASSERT_EQ(check.size(), done.size());
    for (size_t i = 0; i < done.size(); ++i) {
      Json predicted = check[i];
      Json actual = done[i];
      for (Json* record : {&predicted, &actual}) {
        record->erase("time");
        if (record->contains("outputs"))
          for (Json& output : (*record)["outputs"]) output.erase("path");
      }
      EXPECT_EQ(predicted, actual);
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(names.size(), 0u);
}

// A check's group line says how many new packets a run writes and what they
// hold; its packet lines what becomes of each packet.
TEST(RunReportTest, CheckLinesSayWhatARunWouldDo) {
  PacketRecord p;
  p.path = "in/a\x1b.pkt";
  p.outcome = PacketRecord::Outcome::kKept;
  p.reason = kKeptGroupFailed;
  p.error = "invalid packed message";
  EXPECT_EQ(checkPacketLine(p),
            "in/a\\x1b.pkt, not read: would be kept, its group would fail (invalid packed message)");
  p.outcome = PacketRecord::Outcome::kUnreadable;
  p.error = "Permission denied";
  EXPECT_EQ(checkPacketLine(p), "cannot read in/a\\x1b.pkt: Permission denied");

  GroupRecord g;
  g.number = 2;
  g.from = "1:2/3.0";
  g.outputs = {{"", 1000, 1}, {"", 1000, 1}, {"", 7, 1}};
  EXPECT_EQ(checkGroupLine(g), "group 2 from 1:2/3.0: would write 3 packets with 1000, 1000 and 7 messages");
  g.outputs.resize(1);
  EXPECT_EQ(checkGroupLine(g), "group 2 from 1:2/3.0: would write 1 packet with 1000 messages");
}

}  // namespace
