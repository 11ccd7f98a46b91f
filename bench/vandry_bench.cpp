// Micro-benchmarks of the message path, and a whole run of the packet loop
// against the baseline it has to keep up with: copying the same files with
// the same large reads, writes and fsyncs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/input_stream.h"
#include "base/output_file.h"
#include "message/message.h"
#include "message/message_repair.h"
#include "packet/message_window.h"
#include "packet/packet_run.h"
#include "packet/packet_scan.h"
#include "packet/packet_writer.h"
#include "split/message_join.h"
#include "split/message_split.h"
#include "split/split_kludge.h"
#include "tests/packet_builder.h"

namespace {

const char* const kAreas[] = {"FIDO.GENERAL", "LINUX.ECHO", "OS2.PROG", "FTSC_PUBLIC"};
const char* const kSubjects[] = {"Modem settings", "Re: Nodelist update", "Echo rules",
                                 "Re^2: Packet sizes"};

std::vector<std::string> sampleMessages(int count, size_t bodyBytes) {
  std::vector<std::string> messages;
  std::string text;
  while (text.size() < bodyBytes) text += "the quick brown node polls its hub at night\r";
  for (int i = 0; i < count; ++i) {
    MessageSpec m;
    char date[32];
    std::snprintf(date, sizeof date, "%02d Mar 97  %02d:%02d:%02d", 1 + i % 28, i % 24, i % 60,
                  (i * 7) % 60);
    m.date = dateField(date);
    m.subject = kSubjects[i % 4];
    m.body = echoBody(kAreas[(i / 3) % 4], text);
    messages.push_back(buildMessage(m));
  }
  return messages;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s + std::string(2, '\0');
}

void BM_ReadPacked(benchmark::State& state) {
  const std::string bytes = joined(sampleMessages(1000, 1500));
  for (auto _ : state) {
    InputStream in(bytes);
    int held = 0;
    while (in.good()) {
      Message m;
      if (readPacked(m, in) != 0) break;
      held += m.isHeld();
    }
    benchmark::DoNotOptimize(held);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadPacked);

void BM_ReadSkippingGarbage(benchmark::State& state) {
  std::vector<std::string> messages = sampleMessages(1000, 1500);
  for (size_t i = 0; i < messages.size(); i += 10) messages[i] += "stray bytes";
  const std::string bytes = joined(messages);
  for (auto _ : state) {
    InputStream in(bytes);
    RegionList regions;
    int held = 0;
    while (in.good()) {
      Message m;
      if (readSkippingGarbage(m, in, regions) != 0) break;
      held += m.isHeld();
    }
    benchmark::DoNotOptimize(held);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSkippingGarbage);

void BM_OrderAreaBySubject(benchmark::State& state) {
  MessageWindow window(1000, 100);
  window.setSortOrder(kSubjectOrder);
  std::string bytes = joined(sampleMessages(5000, 100));
  MessageWindow::MessageList list;
  InputStream in(bytes);
  for (Message m; readPacked(m, in) == 0 && m.isHeld(); m = Message()) list.push_back(std::move(m));
  for (auto _ : state) benchmark::DoNotOptimize(window.orderArea(list));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_OrderAreaBySubject);

// An inbound of 10 senders with 4 packets of 250 messages each, about 16 MB.
class Inbound {
 public:
  Inbound() {
    char templ[] = "/tmp/vandry-bench-XXXXXX";
    root_ = mkdtemp(templ);
    std::vector<std::string> messages = sampleMessages(250, 1500);
    for (int s = 0; s < 10; ++s) {
      HeaderSpec h;
      h.orig = FidoAddress{2, 5020, static_cast<uint16_t>(100 + s), 0};
      for (int p = 0; p < 4; ++p) packets_.emplace_back(buildPacket(h, messages));
    }
  }
  // An inbound of the given packets.
  explicit Inbound(std::vector<std::string> packets) : packets_(std::move(packets)) {
    char templ[] = "/tmp/vandry-bench-XXXXXX";
    root_ = mkdtemp(templ);
  }
  ~Inbound() { std::filesystem::remove_all(root_); }

  // A fresh directory holding the packets.
  std::string lay(const std::string& name) {
    std::string dir = root_ + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    for (size_t i = 0; i < packets_.size(); ++i) {
      OutputFile out;
      out.create(dir + "/in" + std::to_string(i) + ".pkt");
      out.write(packets_[i]);
      out.close();
    }
    return dir;
  }
  int64_t bytes() const {
    int64_t n = 0;
    for (const std::string& p : packets_) n += static_cast<int64_t>(p.size());
    return n;
  }

 private:
  std::string root_;
  std::vector<std::string> packets_;
};

// Keeps the run's console lines out of the benchmark's report.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_WholeRunSortedBySubject(benchmark::State& state) {
  Inbound inbound;
  QuietStdout quiet;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = inbound.lay("run");
    state.ResumeTiming();
    PacketRun run;
    run.directory = dir;
    run.window.setSortOrder(kSubjectOrder);
    run.window.reset(100);
    scanPacketDirectory(run);
    processGroups(run);
  }
  state.SetBytesProcessed(state.iterations() * inbound.bytes());
}
BENCHMARK(BM_WholeRunSortedBySubject)->Unit(benchmark::kMillisecond);

void BM_CopyFilesBaseline(benchmark::State& state) {
  Inbound inbound;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = inbound.lay("copy");
    state.ResumeTiming();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      InputStream in;
      in.open(entry.path());
      OutputFile out;
      out.create(entry.path().string() + ".copy");
      out.write(in.rest());
      out.close();
      unlink(entry.path().c_str());
    }
    syncDirectory(dir);
  }
  state.SetBytesProcessed(state.iterations() * inbound.bytes());
}
BENCHMARK(BM_CopyFilesBaseline)->Unit(benchmark::kMillisecond);

// Splitting and joining: a whole run with -s16000 against -s0 on the same
// inbound of 4 senders with 2 packets each, every packet holding 40 long
// messages (about 24 KB: two parts at 16000), the parts of 10 messages of
// about 40 KB split by 16000 in an earlier run (joined and split again with
// -s16000), and 100 short ones.
std::vector<std::string> splitInboundPackets() {
  std::vector<std::string> messages = sampleMessages(100, 600);
  for (const std::string& m : sampleMessages(40, 24000)) messages.push_back(m);
  uint32_t number = 0;
  for (const std::string& packed : sampleMessages(10, 40000)) {
    InputStream in(packed);
    Message m;
    readPacked(m, in);
    for (const Message& part : splitMessage(m, 16000, number++)) {
      std::string bytes(reinterpret_cast<const char*>(part.header.bytes.data()), MessageHeader::kSize);
      messages.push_back(bytes + *part.strings);
    }
  }
  std::vector<std::string> packets;
  for (int s = 0; s < 4; ++s) {
    HeaderSpec h;
    h.orig = FidoAddress{2, 5020, static_cast<uint16_t>(200 + s), 0};
    for (int p = 0; p < 2; ++p) packets.push_back(buildPacket(h, messages));
  }
  return packets;
}

void BM_WholeRunSplitSize(benchmark::State& state) {
  Inbound inbound(splitInboundPackets());
  QuietStdout quiet;
  uint32_t parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = inbound.lay("split");
    state.ResumeTiming();
    PacketRun run;
    run.directory = dir;
    run.window.setSplitSize(static_cast<uint32_t>(state.range(0)));
    run.window.reset(100);
    scanPacketDirectory(run);
    processGroups(run);
    parts = run.window.splitPartCount();
  }
  state.counters["parts"] = parts;
  state.SetBytesProcessed(state.iterations() * inbound.bytes());
}
BENCHMARK(BM_WholeRunSplitSize)->Arg(0)->Arg(16000)->Unit(benchmark::kMillisecond);

// One packet through a window of the default size into new packets in a
// scratch directory: reading, filing, write-outs and the final flush.
void runWindow(const std::string& packetBody, uint32_t splitSize, benchmark::State& state) {
  char templ[] = "/tmp/vandry-bench-XXXXXX";
  const std::string dir = mkdtemp(templ);
  InputStream headerIn(buildHeader(HeaderSpec{}));
  PacketHeader header;
  header.read(headerIn);
  for (auto _ : state) {
    PacketWriter writer(dir, 1000);
    MessageWindow window(1000, 200);
    window.setSplitSize(splitSize);
    window.reset(100);
    writer.startPacket(header);
    InputStream in(packetBody);
    RegionList regions;
    if (window.readPacket(in, writer, regions) != 0 || window.flushAll(writer) != 0 ||
        writer.closePacket() != 0)
      state.SkipWithError("the window failed");
    state.PauseTiming();
    writer.discard();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}

// N messages, each in an area of its own: every write-out used to walk an
// area table that kept one empty entry per earlier write-out. The names are
// random letters, which spread over the table's slots as names from a real
// feed do; names numbered in order ("AREA1", "AREA2", ...) hash into long
// runs of neighbouring slots, which every lookup walks (the second set);
// colliding names, which a remote system can choose so that every one has
// the same hash, land on one slot and make one run that grows with every
// name (the third set: each should cost about what a numbered name costs).
enum class AreaNames { kRandom, kNumbered, kColliding };

void manyAreas(benchmark::State& state, AreaNames kind) {
  const int64_t n = state.range(0);
  std::vector<std::string> names;
  if (kind == AreaNames::kColliding) {
    names = collidingNames(static_cast<size_t>(n));
  } else {
    std::mt19937 random(1);
    std::set<std::string> sorted;
    while (static_cast<int64_t>(sorted.size()) < n) {
      std::string name = "AREA";
      if (kind == AreaNames::kNumbered) {
        name += std::to_string(sorted.size());
      } else {
        name += '.';
        for (int i = 0; i < 10; ++i) name += static_cast<char>('A' + random() % 26);
      }
      sorted.insert(name);
    }
    names.assign(sorted.begin(), sorted.end());
  }
  std::string body;
  for (const std::string& name : names) {
    MessageSpec m;
    m.body = echoBody(name, "Hi\r");
    body += buildMessage(m);
  }
  body += std::string(2, '\0');
  runWindow(body, 0, state);
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_ManyAreas(benchmark::State& state) { manyAreas(state, AreaNames::kRandom); }
void BM_ManyAreasNumbered(benchmark::State& state) { manyAreas(state, AreaNames::kNumbered); }
void BM_ManyAreasColliding(benchmark::State& state) { manyAreas(state, AreaNames::kColliding); }
BENCHMARK(BM_ManyAreas)->Arg(8000)->Arg(80000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAreasNumbered)
    ->Arg(8000)->Arg(12800)->Arg(80000)->Arg(128000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAreasColliding)->Arg(12800)->Arg(128000)->Unit(benchmark::kMillisecond);

// The same with -s set: the split ids of parts go into the part table, keyed
// by their text, which the sender chooses as freely as an area name. Every
// message is part 1 of 2 of a set whose part 2 never comes, each set under
// an id of its own; the ids collide or are numbered.
void manySplitIds(benchmark::State& state, bool colliding) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<std::string> ids = colliding ? collidingNames(n) : std::vector<std::string>();
  for (size_t i = 0; !colliding && i < n; ++i) ids.push_back("ID" + std::to_string(i));
  std::string body;
  for (std::string& id : ids) {
    // The id fills the 37 columns between "SPLIT: " and the part field.
    id.resize(SplitKludge::kIdSize, ' ');
    MessageSpec m;
    m.body = "AREA:ECHO\r\x01SPLIT: " + id + " 01/02 +++++++++++\r\nHi\r";
    body += buildMessage(m);
  }
  body += std::string(2, '\0');
  runWindow(body, 64000, state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
void BM_ManySplitIdsNumbered(benchmark::State& state) { manySplitIds(state, false); }
void BM_ManySplitIdsColliding(benchmark::State& state) { manySplitIds(state, true); }
BENCHMARK(BM_ManySplitIdsNumbered)->Arg(12800)->Arg(128000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManySplitIdsColliding)->Arg(12800)->Arg(128000)->Unit(benchmark::kMillisecond);

// A message of nothing but "01/01" SPLIT lines (MB of them), with joining
// on: each join drops one line and copies the rest, and the message used to
// be joined once per line.
void BM_SplitLineMessage(benchmark::State& state) {
  std::string line = SplitKludge::makeLine(0, 1, 2, 5);
  line.replace(SplitKludge::kPartColumn, 5, "01/01");
  std::string text = "AREA:ECHO\r";
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  while (text.size() < bytes) text += line;
  MessageSpec m;
  m.body = text + "text\r";
  const std::string body = buildMessage(m) + std::string(2, '\0');
  runWindow(body, 64000, state);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_SplitLineMessage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Splitting one message into its parts, which joins them once in memory to
// see that they give the message back, against that join alone.
Message longEchoMessage(size_t bytes) {
  std::vector<std::string> packed = sampleMessages(1, bytes);
  InputStream in(packed[0]);
  Message m;
  readPacked(m, in);
  return m;
}

void BM_SplitMessage(benchmark::State& state) {
  const Message m = longEchoMessage(static_cast<size_t>(state.range(0)));
  size_t parts = 0;
  for (auto _ : state) parts = splitMessage(m, 16000, 1).size();
  state.counters["parts"] = static_cast<double>(parts);
  state.SetBytesProcessed(state.iterations() * m.stringsLength());
}
BENCHMARK(BM_SplitMessage)->Arg(40000)->Arg(1 << 20);

void BM_JoinParts(benchmark::State& state) {
  const Message m = longEchoMessage(static_cast<size_t>(state.range(0)));
  std::vector<Message> parts = splitMessage(m, 16000, 1);
  std::vector<const Message*> refs;
  for (Message& part : parts) {
    SplitKludge::recognise(part);
    refs.push_back(&part);
  }
  for (auto _ : state) {
    Message joined;
    joinParts(joined, refs);
    benchmark::DoNotOptimize(joined);
  }
  state.SetBytesProcessed(state.iterations() * m.stringsLength());
}
BENCHMARK(BM_JoinParts)->Arg(40000)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
