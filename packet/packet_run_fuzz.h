// The packet run over packets of arbitrary bytes, shared by the libFuzzer
// target and its replay test. Three settings bytes lead, then the 58 bytes
// of the packet's header (any variant, taken as they stand), then its
// messages.
//
// First byte: garbage removal, sort order, window size, splitting and
// joining by a limit small enough for the fuzzer's inputs, packet limit.
// Second byte: which of the names a damaged packet is renamed to are taken
// already (none, ".bad", ".bad" and ".b00" to ".b98", or all of them), a
// small bound on the parts waiting to be joined (so that the oldest sets
// are pushed out), a garbage limit that keeps damaged packets, a file size
// limit that makes output writes fail, and the final packet names of the
// next hours taken. Bits 6-7 raise that size limit; in a report they also
// say that an archiver ran (bit 6) and whether it exited or was killed
// (bit 7).
// Third byte: what happens around the run (the RunEvent in bits 0-3), a
// second packet of the same bytes in the group (bit 4), that second packet
// being present before the run (bit 5: the run leaves it alone, as it does
// the packets an archiver did not write), the run writing its report (bit
// 6) and a check of the same inbound before the run (bit 7). With
// kSomeTempNames, bits 6-7 also say how many more temporary names are taken.
//
// The report's lines must be whole JSON objects, one per line, as many as
// the run had packets and groups beside its start, archiver and end. The
// check must leave the directory as it was, and when nothing it cannot
// foresee befalls the run (no event after the scan, no failing writes) its
// packet and group records must be the run's, time and the new packets'
// names aside.
// Returns what went wrong, or an empty text.
#ifndef VANDRY_PACKET_PACKET_RUN_FUZZ_H_
#define VANDRY_PACKET_PACKET_RUN_FUZZ_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/input_stream.h"
#include "base/report_file.h"
#include "base/run_log.h"
#include "message/message.h"
#include "packet/packet_header.h"
#include "packet/packet_run.h"
#include "packet/run_report.h"

namespace packet_run_fuzz {

// Bits 0-3 of the third byte: what befalls the first packet (in.pkt), or
// the directory, between the scan and the end of the run.
enum RunEvent : uint8_t {
  kNoEvent = 0,
  kVanishes = 1,          // deleted after the scan
  kOtherSender = 2,       // replaced after the scan by a packet of another group key
  kLink = 3,              // replaced after the scan by a symbolic link
  kFifo = 4,              // replaced after the scan by a FIFO
  kUndeletable = 5,       // made immutable once the new packets are final (root only)
  kSomeTempNames = 6,     // the temporary names of the next seconds taken on disk
  kAllFinalNames = 7,     // every final name of the year to come taken by the run
  kReplacedAfterRead = 8, // a new packet renamed into its place once the new packets are final
  kGrownAfterRead = 9,    // grown by a writer once the new packets are final
  kLeftovers = 10,        // a killed run's temporary packets lie there, beside look-alikes
  kMonthOfFinalNames = 11,  // the final names of the month to come taken by the run
};
constexpr uint8_t kEventMask = 15, kSecondPacket = 0x10, kSecondPresentBefore = 0x20, kWriteReport = 0x40,
                  kCheckFirst = 0x80;
constexpr size_t kSettingsSize = 3;

inline void setImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  close(fd);
}

inline bool isImmutable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
  close(fd);
  return immutable;
}

inline bool writeBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline std::string readBytes(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// Takes the temporary (".pk$") names of the local seconds first to last on
// disk, as a crashed run's leftovers would.
inline bool takeTempNames(const std::string& dir, time_t first, time_t last,
                          std::set<std::string>& taken) {
  for (time_t t = first; t <= last; ++t) {
    struct tm local;
    localtime_r(&t, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d.pk$", local.tm_mday % 100, local.tm_hour,
                  local.tm_min, local.tm_sec);
    int fd = open((dir + "/" + stamp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    taken.insert(stamp);
  }
  return true;
}

// A killed run's temporary packets (eight digits and ".pk$", regular files)
// beside names that only look like them: other characters or lengths, the
// extension in capitals, a folder and a link. The leftovers' names go into
// leftovers, sorted; every name made into taken.
inline bool makeLeftovers(const std::string& dir, std::vector<std::string>& leftovers,
                          std::set<std::string>& taken) {
  leftovers = {"00000000.pk$", "01000000.pk$", "31235959.pk$"};
  for (const std::string& name : leftovers) {
    if (!writeBytes(dir + "/" + name, name == "31235959.pk$" ? std::string("half a packet") : "")) return false;
    taken.insert(name);
  }
  for (const char* name : {"0100000x.pk$", "1234567.pk$", "123456789.pk$", "12345678.PK$", "12345678.pk"}) {
    if (!writeBytes(dir + "/" + name, "")) return false;
    taken.insert(name);
  }
  if (mkdir((dir + "/02000000.pk$").c_str(), 0700) != 0 || symlink("01000000.pk$", (dir + "/03000000.pk$").c_str()) != 0)
    return false;
  taken.insert("02000000.pk$");
  taken.insert("03000000.pk$");
  return true;
}

// The run's settings from the first two bytes, the same for a check and
// the run that follows it.
inline void configureRun(PacketRun& run, uint8_t settings, uint8_t more) {
  run.packetLimit = 1 + 2 * (settings >> 7);
  if (more & 4) run.window = MessageWindow(1000, 200, 1500);
  run.window.setSplitSize(settings & 0x40 ? 400 : 0);
  run.window.setRemoveGarbage(settings & 1);
  run.window.setSortOrder((settings >> 1) % 3);
  run.window.setWindowSize(1 + ((settings >> 3) & 7));
  run.window.reset(100);
  if (more & 8) run.garbageLimit = 1000000;
}

// Where the reports go: in the scratch folder, under names no packet,
// leftover or renamed packet can have.
inline constexpr const char* kRunReportName = "run.report";
inline constexpr const char* kCheckReportName = "check.report";

// Each file of the folder but the reports, with its type and, for a regular
// file, its bytes.
inline std::map<std::string, std::string> folderState(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name == kRunReportName || name == kCheckReportName) continue;
    const auto type = entry.symlink_status().type();
    state[name] = std::to_string(static_cast<int>(type)) + "/" +
                  (type == std::filesystem::file_type::regular ? readBytes(entry.path()) : "");
  }
  return state;
}

// The report's lines; false when one is not a whole JSON object on a line
// of its own (a line cut short, two run together, no final newline) or not
// of the run given.
inline bool reportLines(const std::string& path, std::vector<std::string>& lines, const std::string& runId) {
  const std::string text = readBytes(path);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    std::string line = text.substr(start, end - start);
    if (line.size() < 2 || line.front() != '{' || line.back() != '}' || line.find("}{") != std::string::npos ||
        line.find("\"run\":\"" + runId + "\"") == std::string::npos)
      return false;
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// Removes a member with a text value ("name":"...") wherever it stands.
inline void dropTextMember(std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  for (size_t at; (at = line.find(key)) != std::string::npos;) {
    size_t end = at + key.size();
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    end = std::min(end + 1, line.size());
    if (end < line.size() && line[end] == ',') ++end;
    line.erase(at, end - at);
  }
}

// A packet or group record as a check and a run must both give it: the time
// and the new packets' names left out. Empty for the other records.
inline std::string comparable(std::string line) {
  const bool packetOrGroup = line.find("\"event\":\"packet\"") != std::string::npos ||
                             line.find("\"event\":\"group\"") != std::string::npos;
  if (!packetOrGroup) return "";
  dropTextMember(line, "time");
  // In a group record only the new packets have paths.
  if (line.find("\"event\":\"group\"") != std::string::npos) dropTextMember(line, "path");
  return line;
}

}  // namespace packet_run_fuzz

inline std::string runPacketRunOnce(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  using namespace packet_run_fuzz;
  // One folder for the whole process, removed when it ends normally.
  struct ScratchDir {
    std::string path;
    ~ScratchDir() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const ScratchDir scratch{[] {
    char templ[] = "/tmp/vandry-fuzz-XXXXXX";
    // Without a folder of its own the harness must not run at all: it
    // empties its folder before every input.
    if (mkdtemp(templ) == nullptr) std::abort();
    return std::string(templ);
  }()};
  const std::string& dir = scratch.path;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(dir)) leftovers.push_back(entry.path());
  for (const fs::path& p : leftovers) {
    setImmutable(p, false);
    fs::remove(p);
  }

  const uint8_t settings = size > 0 ? data[0] : 0;
  const uint8_t more = size > 1 ? data[1] : 0;
  const uint8_t around = size > 2 ? data[2] : 0;
  const uint8_t event = around & kEventMask;
  std::string bytes;
  if (size > kSettingsSize) bytes.assign(reinterpret_cast<const char*>(data + kSettingsSize), size - kSettingsSize);
  const std::string input = dir + "/in.pkt";
  const std::string second = dir + "/in2.pkt";
  const bool hasSecond = around & (kSecondPacket | kSecondPresentBefore);
  PacketRun run;
  run.directory = dir;
  if (hasSecond) {
    if (!writeBytes(second, bytes)) return "cannot write the second packet";
    // As the archiver step does before its unpacker runs.
    if (around & kSecondPresentBefore) notePresentPackets(run);
  }
  if (!writeBytes(input, bytes)) return "cannot write the input packet";

  // Names a damaged packet may be renamed to, taken before the run.
  std::set<std::string> taken;
  const int takenNames[] = {0, 1, 100, 101};
  for (int k = 0; k < takenNames[more & 3]; ++k) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".b%02d", k - 1);
    std::string name = k == 0 ? "in.bad" : std::string("in") + ext;
    if (!writeBytes(dir + "/" + name, "")) return "cannot write " + name;
    taken.insert(name);
  }

  const bool splitting = settings & 0x40;
  configureRun(run, settings, more);
  if (more & 0x20) {
    // The final names of the next hours are taken, as after a run that
    // wrote packets for hours, and the search goes on past them; the record
    // is built out of order (the last two seconds downward, every other
    // second, then the gaps) and must come out as one interval.
    const time_t now = std::time(nullptr), first = now - 60, end = now + 20000;
    run.finalSeconds.take(end - 1);
    run.finalSeconds.take(end - 2);
    for (time_t t = first; t < end - 2; t += 2) run.finalSeconds.take(t);
    for (time_t t = first + 1; t < end - 2; t += 2) run.finalSeconds.take(t);
    if (run.finalSeconds.firstFreeFrom(first) != end) return "taken seconds not merged";
  }
  if (event == kMonthOfFinalNames) {
    // The name search tests every DDHHMMSS name only once after a month of
    // seconds: the run's first free name lies past it. Taken as two ranges
    // that overlap each other (and the hours above).
    const time_t now = std::time(nullptr);
    run.finalSeconds.takeRange(now + 3600, now + 32 * 86400);
    run.finalSeconds.takeRange(now - 60, now + 7200);
    if (run.finalSeconds.firstFreeFrom(now) != now + 32 * 86400) return "taken ranges not merged";
  }

  // A run that holds the folder's lock removes a killed run's temporary
  // packets before its scan, and nothing else.
  if (event == kLeftovers) {
    std::vector<std::string> expected;
    if (!makeLeftovers(dir, expected, taken)) return "cannot make the leftovers";
    std::vector<std::string> found = findLeftoverPackets(run);
    std::sort(found.begin(), found.end());
    if (found != expected) return "leftovers found wrongly";
    if (removeLeftoverPackets(run) != expected.size()) return "leftovers not all removed";
    for (const std::string& name : taken) {
      std::error_code ignored;
      const bool leftover = std::find(expected.begin(), expected.end(), name) != expected.end();
      if (fs::exists(fs::symlink_status(dir + "/" + name, ignored)) == leftover)
        return leftover ? "leftover " + name + " kept" : "look-alike " + name + " removed";
    }
  }

  // Every report of this input has the same run id, so that a check's and
  // a run's records can be compared.
  const time_t reportStart = std::time(nullptr);
  const std::string runId = std::to_string(static_cast<long long>(reportStart)) + "-1";
  // A check of the same inbound and settings, before the run.
  std::vector<std::string> predicted;
  if (around & kCheckFirst) {
    const std::map<std::string, std::string> before = folderState(dir);
    PacketRun check;
    check.directory = dir;
    check.check = true;
    configureRun(check, settings, more);
    if (around & kSecondPresentBefore) check.presentBefore.findOrInsert(second);
    // A mailer delivers the same packet again while the check reads: a new
    // file of the same bytes under the name, which the check must not count
    // as the one it read (and which leaves the folder as it was).
    if (event == kReplacedAfterRead) {
      check.beforeInputsTouched = [&] {
        if (fs::exists(input) && writeBytes(dir + "/incoming", bytes)) rename((dir + "/incoming").c_str(), input.c_str());
      };
    }
    const std::string path = dir + "/" + kCheckReportName;
    {
      ReportFile file;
      if (!file.open(path)) return "cannot open the check's report";
      RunReport report(file, reportStart, 1, true);
      check.report = &report;
      RunLog::setSilent(true);
      scanPacketDirectory(check);
      processGroups(check);
      RunLog::setSilent(false);
    }
    if (folderState(dir) != before) return "the check changed the folder";
    std::vector<std::string> lines;
    if (!reportLines(path, lines, runId)) return "a line of the check's report is not a whole object";
    for (const std::string& line : lines)
      if (std::string record = comparable(line); !record.empty()) predicted.push_back(std::move(record));
    if (predicted.size() != check.tally.packets + check.tally.groups) return "the check's report misses records";
  }

  // The run's report, as the program writes it.
  ReportFile reportFile;
  std::optional<RunReport> report;
  const bool archiverRan = more & 0x40;
  if (around & (kWriteReport | kCheckFirst)) {
    // Under the small file size limit below the report's lines could be cut
    // like any file's; its disk is full instead, where every write fails
    // whole and the run goes on without its report.
    if (!reportFile.open(more & 0x10 ? std::string("/dev/full") : dir + "/" + kRunReportName))
      return "cannot open the report";
    report.emplace(reportFile, reportStart, 1, false);
    run.report = &*report;
    StartRecord start;
    start.program = "vandry";
    start.version = "fuzz";
    start.directory = dir;
    start.window = 1 + ((settings >> 3) & 7);
    start.split = splitting ? 400 : 0;
    start.packets = run.packetLimit;
    start.sort = ((settings >> 1) % 3) == 0 ? "arrival" : ((settings >> 1) % 3) == 1 ? "subject" : "time";
    if (settings & 1) start.garbage = run.garbageLimit;
    if (archiverRan) start.archiver = "zip";
    report->start(start);
    if (archiverRan) {
      ArchiverRecord record;
      record.words = {"unzip", "-o", "in\"\x01.zip"};
      if (more & 0x80) record.status = 0;
      else record.signal = 9;
      record.seconds = 0.25;
      report->archiver(record);
    }
  }
  scanPacketDirectory(run);

  // Between the scan and the read: the mailer, a sysop or a crash at work.
  std::string replacement;  // what stands under in.pkt's name afterwards
  bool inputIsOurs = true;  // in.pkt is still the packet the scan found
  switch (event) {
    case kVanishes:
      unlink(input.c_str());
      inputIsOurs = false;
      break;
    case kOtherSender: {
      // One byte of the password changed: another group key whatever the
      // variant. (A header too short to have a key fails the group.)
      replacement = bytes;
      if (replacement.size() > 26) replacement[26] = static_cast<char>(replacement[26] ^ 1);
      if (!writeBytes(dir + "/incoming", replacement) || rename((dir + "/incoming").c_str(), input.c_str()) != 0)
        return "cannot replace the input packet";
      inputIsOurs = false;
      break;
    }
    case kLink:
      unlink(input.c_str());
      if (symlink("in2.pkt", input.c_str()) != 0) return "cannot make a link";
      inputIsOurs = false;
      break;
    case kFifo:
      unlink(input.c_str());
      if (mkfifo(input.c_str(), 0600) != 0) return "cannot make a FIFO";
      inputIsOurs = false;
      break;
    case kSomeTempNames: {
      const time_t now = std::time(nullptr);
      if (!takeTempNames(dir, now - 1, now + 1 + (around >> 6), taken)) return "cannot take temporary names";
      break;
    }
    case kAllFinalNames: {
      // The name search goes through every DDHHMMSS name, a year of
      // seconds, before it gives up: with all of them taken the group must
      // fail and keep its inputs.
      const time_t now = std::time(nullptr);
      run.finalSeconds.takeRange(now - 60, now + 400 * 86400);
      break;
    }
    default:
      break;
  }
  // Once the group's new packets are final, before its inputs go.
  std::string lateBytes;  // what a mailer put under in.pkt's name then
  if (event == kUndeletable) run.beforeInputsTouched = [&input] { setImmutable(input, true); };
  if (event == kReplacedAfterRead || event == kGrownAfterRead) {
    run.beforeInputsTouched = [&, event] {
      if (!fs::exists(input)) return;
      lateBytes = bytes + "new";
      // The file size limit may stop the write, at any byte: the packet is
      // what the write left, and one left as it was read goes as usual.
      if (event == kGrownAfterRead) {
        if (std::FILE* f = std::fopen(input.c_str(), "ab")) {
          std::fputs("new", f);
          std::fclose(f);
        }
        lateBytes = readBytes(input);
        if (lateBytes == bytes) lateBytes.clear();
      } else if (!writeBytes(dir + "/incoming", lateBytes) || rename((dir + "/incoming").c_str(), input.c_str()) != 0) {
        lateBytes.clear();
      }
    };
  }

  if (more & 0x10) {
    // Output files may grow to a few hundred bytes: writes past that fail
    // (EFBIG, the signal ignored) where the output is flushed.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{static_cast<rlim_t>(300 + 40 * (more >> 6)), limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    processGroups(run);
    setrlimit(RLIMIT_FSIZE, &limit);
  } else {
    processGroups(run);
  }
  if (report) {
    EndRecord end;
    end.status = run.leftBehind > 0 ? 75 : 0;
    end.messages = run.window.writtenCount();
    end.tally = run.tally;
    report->end(end);
    if (!(more & 0x10)) {
      std::vector<std::string> lines;
      if (report->runId() != runId || !reportLines(dir + "/" + kRunReportName, lines, runId))
        return "a line of the report is not a whole object of the run";
      if (lines.size() != 2u + archiverRan + run.tally.packets + run.tally.groups) return "the report misses records";
      // What the check said of each packet and group is what the run did,
      // unless something it could not foresee befell the run.
      const bool foreseeable = event == kNoEvent || event == kSomeTempNames || event == kLeftovers ||
                               event == kMonthOfFinalNames || event > kMonthOfFinalNames;
      if ((around & kCheckFirst) && foreseeable) {
        std::vector<std::string> done;
        for (const std::string& line : lines)
          if (std::string record = comparable(line); !record.empty()) done.push_back(std::move(record));
        if (done != predicted) return "the check's records differ from the run's";
      }
    }
  }
  // Undeletable only while the run lasts (and only where this process may
  // make a file so: as root, on a file system that knows the flag).
  const bool madeUndeletable = event == kUndeletable && isImmutable(input);
  if (madeUndeletable) setImmutable(input, false);

  // A packet put in place after the group was read is the next run's.
  if (!lateBytes.empty()) {
    if (readBytes(input) != lateBytes) return "a packet that came after the read was touched";
    if (run.leftBehind == 0) return "a packet that came after the read kept in silence";
  }

  // The packets the run was to consume: in.pkt unless it was swapped after
  // the scan, in2.pkt unless it was there before the run.
  std::vector<std::string> consumable;
  if (inputIsOurs) consumable.push_back("in.pkt");
  if (hasSecond && !(around & kSecondPresentBefore)) consumable.push_back("in2.pkt");
  size_t left = 0;
  for (const std::string& name : consumable) {
    // Read and written out; what stands under its name now is another file.
    if (name == "in.pkt" && !lateBytes.empty()) continue;
    if (!fs::exists(dir + "/" + name)) continue;
    if (readBytes(dir + "/" + name) != bytes) return name + " changed by the run";
    ++left;
  }
  // What was not the run's to consume stays as it was.
  if (hasSecond && (around & kSecondPresentBefore) && readBytes(second) != bytes)
    return "a packet present before the run was touched";
  if (event == kOtherSender && readBytes(input) != replacement)
    return "the replacing packet was touched";
  if ((event == kLink || event == kFifo) && !fs::is_symlink(input) && !fs::is_fifo(input))
    return "the link or FIFO in the packet's place was touched";

  // Every output packet holds whole messages that the plain reader takes.
  uint32_t written = 0, outputs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name == "in.pkt" || name == "in2.pkt" || name == "incoming" || name == kRunReportName ||
        name == kCheckReportName || taken.count(name) != 0)
      continue;
    if (name.starts_with("in.b") || name.starts_with("in2.b")) {
      if (readBytes(entry.path()) != bytes) return "renamed packet " + name + " differs";
      continue;
    }
    if (name.size() != 12 || !name.ends_with(".pkt")) return "unexpected file " + name;
    ++outputs;
    InputStream in;
    in.open(entry.path());
    PacketHeader header;
    if (header.read(in) != 0) return "output packet without header";
    // The new packets carry the group's header, a 2.2 one whole.
    if (std::string(reinterpret_cast<const char*>(header.bytes.data()), 4) != bytes.substr(0, 4) ||
        std::string(reinterpret_cast<const char*>(header.bytes.data()) + 16, 42) != bytes.substr(16, 42) ||
        (header.isType22() &&
         std::string(reinterpret_cast<const char*>(header.bytes.data()), 58) != bytes.substr(0, 58)))
      return "output header differs from the input's in " + name;
    PacketHeader inputHeader;
    InputStream headerIn(bytes.substr(0, PacketHeader::kSize));
    if (inputHeader.read(headerIn) != 0 || std::string(inputHeader.variantText()) != header.variantText() ||
        inputHeader.groupKey != header.groupKey)
      return "output packet of another variant or sender in " + name;
    // Whatever was read, repaired or split, the new packets must hold whole
    // messages that the plain reader takes, as a later run or a tosser would.
    for (;;) {
      const uint64_t start = in.position();
      Message m;
      if (readPacked(m, in) != 0) return "output message the plain reader rejects in " + name;
      if (!m.isHeld()) {
        // Only the two zero bytes that end a packet may be left.
        if (in.size() - start != 2 || m.header.type() != 0) return "bad packet end in " + name;
        break;
      }
      if (!in.good()) return "message cut short in " + name;
      ++written;
    }
    if (in.position() != in.size()) return "bytes after the end of " + name;
  }
  if (!splitting && (run.window.splitMessageCount() != 0 || run.window.splitPartCount() != 0))
    return "split without a split size";

  if (left == consumable.size() && !(madeUndeletable && left > 0 && outputs > 0)) {
    // Nothing consumed: the group failed, or nothing in it was the run's.
    if (outputs != 0) return "input kept although its messages were written";
  } else if (left != 0 && !madeUndeletable) {
    return "part of a group consumed";
  } else {
    // The group went through; an input that could not be deleted must have
    // been said.
    if (left != 0 && run.leftBehind == 0) return "an undeletable input left in silence";
    if (written != run.window.writtenCount()) return "messages lost or added";
    if (!splitting && written != run.window.readCount()) return "messages lost or added";
    if (run.window.heldCount() != 0) return "messages still held after the run";
    if (run.window.partSetCount() != 0 || run.window.partTableBytes() != 0)
      return "parts still waiting after the run";
  }
  if (event == kAllFinalNames && outputs != 0) return "a packet given a final name although none was free";
  return "";
}

#endif  // VANDRY_PACKET_PACKET_RUN_FUZZ_H_
