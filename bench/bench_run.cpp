// bench_run: times whole runs of vandry against durable_concat, the least
// work the job needs (read every byte once, write it once into as many files
// as vandry wrote, fsync each and the directory, delete the inputs).
//
//   bench_run -bin DIR -data DIR [-mb N] [-pairs N] [-p1mb N] [-bigmb N]
//             [-sets default,osubject,otime,g0,s16000,p1,memory,bigpacket,senders,report]
//
// -bin holds vandry, durable_concat and make_inbound; -data keeps the
// generated inbounds between runs (made once per size and seed). For each
// option set it runs vandry once to learn how many packets it writes, then
// `pairs` pairs: vandry on a fresh copy of the inbound and the baseline on
// another, every copy fsynced before its timing with the page cache warm,
// the order swapped from pair to pair. It prints the median ratio, messages
// per second, and vandry's peak resident memory (getrusage of the child) at
// -w1000 for the -mb and the -bigmb inbound and for one packet of -bigmb
// megabytes, how the time of 5000 one-packet senders compares with that of
// 1000, and (set "report") what a run with --report costs against the same
// run without.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Settings {
  std::string bin = "build/release";
  std::string data = "build/bench-data";
  int mb = 200;
  int pairs = 7;
  int p1mb = 20;
  int bigmb = 1000;
  std::string sets = "default,osubject,otime,g0,s16000,p1,memory,bigpacket,senders,report";
};

struct RunResult {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system
  long maxRssKb = 0;
  int status = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_run: %s\n", what.c_str());
  std::exit(1);
}

// Runs argv with stdout to outPath, and times it.
RunResult run(const std::vector<std::string>& args, const std::string& outPath = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) die("wait4");
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKb = usage.ru_maxrss;
  r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  posix_spawn_file_actions_destroy(&actions);
  if (r.status != 0) die(args[0] + " failed with status " + std::to_string(r.status));
  return r;
}

void syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) die("fsync " + path);
  ::close(fd);
}

// A fresh copy of the inbound, every file and the directory on disk, as a
// mailer leaves its inbound; the pages stay in the cache.
void freshCopy(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  std::vector<char> buffer(1 << 20);
  for (const auto& e : fs::directory_iterator(from)) {
    std::string target = to + "/" + e.path().filename().string();
    int in = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) die("copy " + target);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
      if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) die("write " + target);
    if (::fsync(out) != 0) die("fsync " + target);
    ::close(in);
    ::close(out);
  }
  syncPath(to, O_RDONLY | O_DIRECTORY);
}

size_t countFiles(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// Files in dir that the inbound did not hold: what the run wrote. Inputs of
// a group that failed stay and are not counted.
size_t countNewFiles(const std::string& dir, const std::string& inbound) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += e.is_regular_file() && !fs::exists(inbound + "/" + e.path().filename().string());
  return n;
}

// The directory data/name, written by make_inbound with the given options
// on first use and kept for later runs.
std::string generated(const Settings& s, const std::string& name,
                      const std::vector<std::string>& options) {
  std::string dir = s.data + "/" + name;
  // The mark of a finished generation lies beside the inbound, not in it.
  std::string mark = dir + ".complete";
  if (fs::exists(mark)) return dir;
  std::printf("generating %s ...\n", dir.c_str());
  std::fflush(stdout);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> args = {s.bin + "/make_inbound", dir};
  args.insert(args.end(), options.begin(), options.end());
  run(args);
  std::FILE* f = std::fopen(mark.c_str(), "w");
  if (f != nullptr) std::fclose(f);
  return dir;
}

// The realistic inbound of mb megabytes.
std::string inbound(const Settings& s, int mb) {
  return generated(s, "inbound-" + std::to_string(mb), {"-mb", std::to_string(mb)});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long messagesOf(const std::string& consoleFile) {
  std::FILE* f = std::fopen(consoleFile.c_str(), "r");
  if (f == nullptr) return 0;
  char line[512];
  long messages = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const char* p = std::strstr(line, " messages were processed");
    if (p != nullptr) messages = std::atol(line);
  }
  std::fclose(f);
  return messages;
}

struct OptionSet {
  std::string name;
  std::vector<std::string> options;
  int mb;
  double target;
};

// One option set: a first run to count the outputs, then the timed pairs.
void measure(const Settings& s, const OptionSet& set) {
  const std::string source = inbound(s, set.mb);
  const std::string work = s.data + "/work";
  const std::string vdir = work + "/v";
  const std::string bdir = work + "/b";
  std::vector<std::string> vandry = {s.bin + "/vandry"};
  vandry.insert(vandry.end(), set.options.begin(), set.options.end());
  vandry.push_back("-d" + vdir);

  freshCopy(source, vdir);
  size_t inputs = countFiles(vdir);
  run(vandry, work + "/console.txt");
  long messages = messagesOf(work + "/console.txt");
  size_t outputs = countNewFiles(vdir, source);
  size_t left = countFiles(vdir) - outputs;
  if (left > 0)
    std::printf("%-9s note: %zu input packets stay (groups that failed; see the console)\n",
                set.name.c_str(), left);

  std::vector<double> ratios, vtimes, btimes, vcpu, bcpu;
  long rss = 0;
  for (int i = 0; i < s.pairs; ++i) {
    double tv = 0, tb = 0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == (i % 2 == 0)) {
        freshCopy(source, vdir);
        RunResult r = run(vandry);
        tv = r.seconds;
        vcpu.push_back(r.cpuSeconds);
        rss = std::max(rss, r.maxRssKb);
      } else {
        freshCopy(source, bdir);
        RunResult r = run({s.bin + "/durable_concat", bdir, std::to_string(outputs)});
        tb = r.seconds;
        bcpu.push_back(r.cpuSeconds);
      }
    }
    ratios.push_back(tv / tb);
    vtimes.push_back(tv);
    btimes.push_back(tb);
  }
  fs::remove_all(work);
  // The CPU seconds (user and system) are steadier than the wall clock on a
  // shared machine: they show what vandry adds to the work itself.
  std::printf("%-9s %4d MB %5zu in %6zu out %7ld msgs | vandry %6.3f s  baseline %6.3f s | "
              "ratio median %.3f (%.3f..%.3f) target %.2f | %6.0f msgs/s | %ld KB peak | "
              "cpu %.3f s vs %.3f s\n",
              set.name.c_str(), set.mb, inputs, outputs, messages, median(vtimes), median(btimes),
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), set.target,
              messages / median(vtimes), rss, median(vcpu), median(bcpu));
  std::fflush(stdout);
}

// Peak memory and run time at -w1000 on the -mb and the -bigmb inbound.
void memory(const Settings& s) {
  struct Point {
    int mb;
    double seconds;
    double baseSeconds;
    long rss;
  };
  std::vector<Point> points;
  for (int mb : {s.mb, s.bigmb}) {
    const std::string source = inbound(s, mb);
    const std::string dir = s.data + "/work/m";
    std::vector<double> times, baseTimes;
    long rss = 0;
    size_t outputs = 0;
    // Three runs, each followed by the baseline writing as many files; the
    // median times and the largest peak.
    for (int i = 0; i < 3; ++i) {
      freshCopy(source, dir);
      RunResult r = run({s.bin + "/vandry", "-w1000", "-d" + dir});
      times.push_back(r.seconds);
      rss = std::max(rss, r.maxRssKb);
      if (i == 0) outputs = countNewFiles(dir, source);
      freshCopy(source, dir);
      baseTimes.push_back(run({s.bin + "/durable_concat", dir, std::to_string(outputs)}).seconds);
    }
    points.push_back({mb, median(times), median(baseTimes), rss});
    std::printf("memory    %4d MB -w1000: %6.3f s (baseline %6.3f s), peak resident %ld KB\n", mb,
                median(times), median(baseTimes), rss);
    std::fflush(stdout);
  }
  fs::remove_all(s.data + "/work");
  std::printf("memory    %d MB / %d MB: time %.2f times (target at most %.2f; baseline %.2f times), "
              "peak %.2f times\n",
              s.bigmb, s.mb, points[1].seconds / points[0].seconds, 1.06 * s.bigmb / s.mb,
              points[1].baseSeconds / points[0].baseSeconds,
              static_cast<double>(points[1].rss) / static_cast<double>(points[0].rss));
}

// One packet of about bigmb megabytes: the messages of the -mb inbound (the
// bytes between each packet's header and its closing zero word) over and
// over behind one header, as a large bundle unpacks to. Made once.
std::string bigPacketInbound(const Settings& s) {
  const std::string dir = s.data + "/bigpacket-" + std::to_string(s.bigmb);
  const std::string mark = dir + ".complete";
  if (fs::exists(mark)) return dir;
  const std::string source = inbound(s, s.mb);
  std::printf("generating %s ...\n", dir.c_str());
  std::fflush(stdout);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(source)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::string header, messages;
  for (const std::string& name : names) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) die("read " + name);
    std::string bytes;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    if (bytes.size() < 60 || bytes.compare(bytes.size() - 2, 2, std::string(2, '\0')) != 0) continue;
    if (header.empty()) header = bytes.substr(0, 58);
    messages.append(bytes, 58, bytes.size() - 60);
  }
  if (messages.empty()) die("no messages in " + source);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = dir + "/00000001.pkt";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) die("write " + path);
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  for (uint64_t written = 0; ok && written < static_cast<uint64_t>(s.bigmb) << 20; written += messages.size())
    ok = std::fwrite(messages.data(), 1, messages.size(), out) == messages.size();
  ok = ok && std::fwrite("\0\0", 1, 2, out) == 2;
  if (std::fclose(out) != 0 || !ok) die("write " + path);
  std::FILE* f = std::fopen(mark.c_str(), "w");
  if (f != nullptr) std::fclose(f);
  return dir;
}

// Memory for one large packet: a run reads a packet in pieces, so its peak
// is bounded by the window and the longest message, not by the packet.
void bigPacket(const Settings& s) {
  const std::string source = bigPacketInbound(s);
  const std::string work = s.data + "/work";
  const std::string dir = work + "/big";
  freshCopy(source, dir);
  const uint64_t bytes = fs::file_size(source + "/00000001.pkt");
  RunResult r = run({s.bin + "/vandry", "-d" + dir}, work + "/console.txt");
  const long messages = messagesOf(work + "/console.txt");
  const size_t outputs = countNewFiles(dir, source);
  freshCopy(source, dir);
  RunResult b = run({s.bin + "/durable_concat", dir, std::to_string(outputs)});
  fs::remove_all(work);
  std::printf("bigpacket %4llu MB in one packet: %7ld msgs, vandry %6.3f s (baseline %6.3f s), "
              "peak resident %ld KB (goal at most 65536 KB)\n",
              static_cast<unsigned long long>(bytes >> 20), messages, r.seconds, b.seconds,
              r.maxRssKb);
  std::fflush(stdout);
}

// Cost per output packet: 5000 one-packet senders against 1000.
void senders(const Settings& s) {
  std::vector<double> medians;
  for (int n : {1000, 5000}) {
    std::string source = generated(s, "senders-" + std::to_string(n),
                                   {"-senders", std::to_string(n), "-packets", "1", "-messages", "3"});
    const std::string dir = s.data + "/work/s";
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
      freshCopy(source, dir);
      times.push_back(run({s.bin + "/vandry", "-d" + dir}).seconds);
    }
    medians.push_back(median(times));
    std::printf("senders   %5d one-packet senders: %6.3f s\n", n, medians.back());
    std::fflush(stdout);
  }
  fs::remove_all(s.data + "/work");
  std::printf("senders   5000 / 1000: %.2f times (target at most 5.50)\n", medians[1] / medians[0]);
}

// What the run report costs: a run with --report against the same run
// without, on fresh copies of the same inbound, the order swapped from pair
// to pair. The report is a few lines per packet and group, so the two
// should differ by no more than the noise of the disk.
void reportCost(const Settings& s) {
  const std::string source = inbound(s, s.mb);
  const std::string work = s.data + "/work";
  const std::string dir = work + "/r";
  const std::string report = work + "/report.jsonl";
  std::vector<double> ratios, cpuRatios, plainTimes, reportTimes;
  size_t lines = 0;
  for (int i = 0; i < s.pairs; ++i) {
    double plain = 0, with = 0, plainCpu = 0, withCpu = 0;
    for (int k = 0; k < 2; ++k) {
      freshCopy(source, dir);
      if ((k == 0) == (i % 2 == 0)) {
        RunResult r = run({s.bin + "/vandry", "-d" + dir});
        plain = r.seconds;
        plainCpu = r.cpuSeconds;
      } else {
        fs::remove(report);
        RunResult r = run({s.bin + "/vandry", "--report=" + report, "-d" + dir});
        with = r.seconds;
        withCpu = r.cpuSeconds;
        std::ifstream in(report);
        lines = static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>(), '\n'));
      }
    }
    ratios.push_back(with / plain);
    cpuRatios.push_back(withCpu / plainCpu);
    plainTimes.push_back(plain);
    reportTimes.push_back(with);
  }
  fs::remove_all(work);
  std::printf("report    %4d MB, %zu report lines | without %6.3f s  with %6.3f s | "
              "ratio median %.3f (%.3f..%.3f) target 1.02 | cpu ratio median %.3f\n",
              s.mb, lines, median(plainTimes), median(reportTimes), median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), median(cpuRatios));
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_run [-bin DIR] [-data DIR] [-mb N] [-pairs N] [-p1mb N] [-bigmb N] "
               "[-sets LIST]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "-bin") s.bin = v;
    else if (a == "-data") s.data = v;
    else if (a == "-mb") s.mb = std::atoi(v.c_str());
    else if (a == "-pairs") s.pairs = std::atoi(v.c_str());
    else if (a == "-p1mb") s.p1mb = std::atoi(v.c_str());
    else if (a == "-bigmb") s.bigmb = std::atoi(v.c_str());
    else if (a == "-sets") s.sets = v;
    else return usage();
  }
  if (argc % 2 == 0 || s.mb <= 0 || s.pairs <= 0) return usage();

  std::printf("vandry against durable_concat, %d pairs per option set, medians\n", s.pairs);
  std::vector<OptionSet> sets = {
      {"default", {}, s.mb, 1.15},         {"osubject", {"-osubject"}, s.mb, 1.3},
      {"otime", {"-otime"}, s.mb, 1.3},    {"g0", {"-g0"}, s.mb, 1.3},
      {"s16000", {"-s16000"}, s.mb, 1.3},  {"p1", {"-p1"}, s.p1mb, 1.3},
  };
  std::string list = "," + s.sets + ",";
  for (const OptionSet& set : sets)
    if (list.find("," + set.name + ",") != std::string::npos) measure(s, set);
  if (list.find(",memory,") != std::string::npos) memory(s);
  if (list.find(",bigpacket,") != std::string::npos) bigPacket(s);
  if (list.find(",senders,") != std::string::npos) senders(s);
  if (list.find(",report,") != std::string::npos) reportCost(s);
  return 0;
}
