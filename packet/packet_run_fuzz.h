// The packet run over one packet of arbitrary bytes, shared by the libFuzzer
// target and its replay test. The first byte picks the settings (garbage
// removal, sort order, window size, splitting and joining by a limit small
// enough for the fuzzer's inputs, packet limit); the rest follows a valid
// packet header. Returns what went wrong, or an empty text.
#ifndef VANDRY_PACKET_PACKET_RUN_FUZZ_H_
#define VANDRY_PACKET_PACKET_RUN_FUZZ_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

  uint8_t settings = size > 0 ? data[0] : 0;
  std::string bytes = buildHeader(HeaderSpec{});
  if (size > 1) bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string input = dir + "/in.pkt";
  {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr) return "cannot write the input packet";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  PacketRun run;
  run.directory = dir;
  const bool splitting = settings & 0x40;
  run.packetLimit = 1 + 2 * (settings >> 7);
  run.window.setSplitSize(splitting ? 400 : 0);
  run.window.setRemoveGarbage(settings & 1);
  run.window.setSortOrder((settings >> 1) % 3);
  run.window.setWindowSize(1 + ((settings >> 3) & 7));
  run.window.reset(100);
  scanPacketDirectory(run);
  processGroups(run);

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
  if (inputLeft && std::distance(fs::directory_iterator(dir), fs::directory_iterator()) != 1)
    return "failed group left files behind";
  if (!inputLeft && written != run.window.writtenCount()) return "messages lost or added";
  if (!inputLeft && !splitting && written != run.window.readCount()) return "messages lost or added";
  return "";
}

#endif  // VANDRY_PACKET_PACKET_RUN_FUZZ_H_
