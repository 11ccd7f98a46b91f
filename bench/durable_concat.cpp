// durable_concat: the least work a run of vandry has to do, as the baseline
// the benchmark compares it with. Reads every file of a directory once, in
// large reads, writes the same bytes once into a given number of new files
// (shared out evenly), fsyncs each new file, fsyncs the directory, and only
// then deletes the inputs: the same durability vandry gives, with no message
// handling at all.
//
//   durable_concat DIR OUTPUTS
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 1 << 20;

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) fail("write");
    p += w;
    n -= static_cast<size_t>(w);
  }
}

struct Input {
  std::string path;
  uint64_t size;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: durable_concat DIR OUTPUTS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t outputs = std::max<uint64_t>(1, std::strtoull(argv[2], nullptr, 10));

  std::vector<Input> inputs;
  uint64_t total = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail(dir);
  while (dirent* e = readdir(d)) {
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    inputs.push_back({path, static_cast<uint64_t>(st.st_size)});
    total += static_cast<uint64_t>(st.st_size);
  }
  closedir(d);
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.path < b.path; });

  std::vector<char> buffer(kChunk);
  uint64_t index = 0;     // output file in hand
  uint64_t done = 0;      // bytes written in all
  int out = -1;
  auto quotaEnd = [&](uint64_t i) { return total * (i + 1) / outputs; };
  auto open = [&](uint64_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08llu.cat", static_cast<unsigned long long>(i));
    int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(dir + name);
    return fd;
  };
  auto close = [&](int fd) {
    if (::fsync(fd) != 0 || ::close(fd) != 0) fail("fsync");
  };
  out = open(index);
  for (const Input& in : inputs) {
    int fd = ::open(in.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(in.path);
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) fail(in.path);
      if (n == 0) break;
      const char* p = buffer.data();
      size_t left = static_cast<size_t>(n);
      while (left > 0) {
        while (done >= quotaEnd(index) && index + 1 < outputs) {
          close(out);
          out = open(++index);
        }
        size_t take = std::min<uint64_t>(left, std::max<uint64_t>(quotaEnd(index) - done, 1));
        if (index + 1 == outputs) take = left;
        writeAll(out, p, take);
        p += take;
        left -= take;
        done += take;
      }
    }
    ::close(fd);
  }
  // Outputs that got no byte (more outputs than bytes) are still made.
  while (index + 1 < outputs) {
    close(out);
    out = open(++index);
  }
  close(out);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0) fail("fsync " + dir);
  ::close(dfd);
  for (const Input& in : inputs) unlink(in.path.c_str());
  return 0;
}
