// The packet run over one packet of arbitrary bytes, shared by the libFuzzer
// target and its replay test. The first two bytes pick the settings; the
// rest follows a valid packet header.
//
// First byte: garbage removal, sort order, window size, splitting and
// joining by a limit small enough for the fuzzer's inputs, packet limit.
// Second byte: which of the names a damaged packet is renamed to are taken
// already (none, ".bad", ".bad" and ".b00" to ".b98", or all of them), a
// small bound on the parts waiting to be joined (so that the oldest sets
// are pushed out), a garbage limit that keeps damaged packets, a file size
// limit that makes output writes fail, and every final packet name taken.
// Returns what went wrong, or an empty text.
#ifndef VANDRY_PACKET_PACKET_RUN_FUZZ_H_
#define VANDRY_PACKET_PACKET_RUN_FUZZ_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/input_stream.h"
#include "message/message.h"
#include "packet/packet_header.h"
#include "packet/packet_run.h"
#include "tests/packet_builder.h"

inline std::string runPacketRunOnce(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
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
  for (const fs::path& p : leftovers) fs::remove(p);

  const uint8_t settings = size > 0 ? data[0] : 0;
  const uint8_t more = size > 1 ? data[1] : 0;
  std::string bytes = buildHeader(HeaderSpec{});
  if (size > 2) bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string input = dir + "/in.pkt";
  {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr) return "cannot write the input packet";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // Names a damaged packet may be renamed to, taken before the run.
  std::vector<std::string> taken;
  const int takenNames[] = {0, 1, 100, 101};
  for (int k = 0; k < takenNames[more & 3]; ++k) {
    const std::string ext = (k - 1 < 10 ? ".b0" : ".b") + std::to_string(k - 1);
    taken.push_back(k == 0 ? "in.bad" : "in" + ext);
    std::FILE* f = std::fopen((dir + "/" + taken.back()).c_str(), "wb");
    if (f == nullptr) return "cannot write " + taken.back();
    std::fclose(f);
  }

  PacketRun run;
  run.directory = dir;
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
    // Every final name the run could try is taken, as after a run that
    // wrote packets for hours.
    const time_t now = std::time(nullptr);
    for (time_t t = now - 60; t < now + 20000; ++t) run.finalSeconds.take(t);
  }
  scanPacketDirectory(run);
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

  // Either the group went through (the input is gone or renamed, new packets
  // hold every message) or it failed and the input is untouched with nothing
  // else left behind.
  bool inputLeft = fs::exists(input);
  uint32_t written = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name == "in.pkt" || name.starts_with("in.b")) continue;
    if (name.size() != 12 || !name.ends_with(".pkt")) return "unexpected file " + name;
    InputStream in;
    in.open(entry.path());
    PacketHeader header;
    if (header.read(in) != 0) return "output packet without header";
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
  if (inputLeft && written != 0) return "input kept although its messages were written";
  if (inputLeft && std::distance(fs::directory_iterator(dir), fs::directory_iterator()) !=
                       static_cast<std::ptrdiff_t>(1 + taken.size()))
    return "failed group left files behind";
  if (!inputLeft && written != run.window.writtenCount()) return "messages lost or added";
  if (!inputLeft && !splitting && written != run.window.readCount()) return "messages lost or added";
  return "";
}

#endif  // VANDRY_PACKET_PACKET_RUN_FUZZ_H_
