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
// next hours taken.
// Third byte: what happens around the run (the RunEvent in bits 0-3), a
// second packet of the same bytes in the group (bit 4), that second packet
// being present before the run (bit 5: the run leaves it alone, as it does
// the packets an archiver did not write), and how many more temporary names
// are taken (bits 6-7).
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
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/input_stream.h"
#include "message/message.h"
#include "packet/packet_header.h"
#include "packet/packet_run.h"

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
};
constexpr uint8_t kEventMask = 15, kSecondPacket = 0x10, kSecondPresentBefore = 0x20;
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
  run.packetLimit = 1 + 2 * (settings >> 7);
  if (more & 4) run.window = MessageWindow(1000, 200, 1500);
  run.window.setSplitSize(splitting ? 400 : 0);
  run.window.setRemoveGarbage(settings & 1);
  run.window.setSortOrder((settings >> 1) % 3);
  run.window.setWindowSize(1 + ((settings >> 3) & 7));
  run.window.reset(100);
  if (more & 8) run.garbageLimit = 1000000;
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
    if (name == "in.pkt" || name == "in2.pkt" || name == "incoming" || taken.count(name) != 0) continue;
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
