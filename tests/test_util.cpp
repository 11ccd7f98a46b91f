/*
 * Implements the helpers that tests use to work on files and run the built program. runProgram
 * forks a child that redirects its standard streams, optionally changes directory and user and
 * arms an alarm, and then executes the binary with a built-up environment. The child's output goes
 * to files in a private TempDir that the parent reads once the child has ended. dropSetIdRights
 * and FileSizeLimit change this process itself, so their effects reach any child forked
 * afterwards.
 */
#include "tests/test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used only when it is set and not empty.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vandry-test-XXXXXX";
  // mkdtemp rewrites the template in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  // When the file cannot be opened, nothing is inserted and the result is an empty string; the
  // tests that poll a log not yet written depend on this.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked only after the write, so a failure to open and a failure to write both
  // throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat also counts a dangling symbolic link as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> directoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  // A directory that cannot be opened gives an empty list.
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "vandry.lock") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool canRunAsOtherUser() { return geteuid() == 0; }

ProgramResult runProgram(const std::string& binary, const ProgramRun& run) {
  TempDir capture;
  std::string outPath = capture.file("stdout");
  std::string errPath = capture.file("stderr");

  std::vector<std::string> env = run.env;
  // A name matches only as an "NAME=" prefix at the start of an entry, so PATHX=... does not count
  // as PATH.
  auto has = [&env](const std::string& name) {
    return std::any_of(env.begin(), env.end(),
                       [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  };
  if (!has("PATH")) env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  if (!has("TZ")) env.push_back("TZ=UTC");
  if (!has("LC_ALL")) env.push_back("LC_ALL=C");
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name); v && !has(name)) env.push_back(std::string(name) + "=" + v);
  }

  std::vector<std::string> args;
  args.push_back(run.argv0.empty() ? binary : run.argv0);
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // argv and envp point into args and env, which are built before fork; the child then only makes
  // system calls before execve.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The setup failures exit with their own codes: 125 for opening, 126 for chdir, 124 for
    // changing user and 127 for execve.
    if (in < 0 || out < 0 || err < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    if (run.uid >= 0) {
      const uid_t id = static_cast<uid_t>(run.uid);
      // Groups are dropped and changed before setuid, because a process that has given up root can
      // no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(124);
    }
    if (run.timeoutSeconds > 0) alarm(run.timeoutSeconds);  // survives the exec
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // waitpid is retried for as long as it fails.
  while (waitpid(pid, &status, 0) < 0) {
  }
  ProgramResult result;
  // A child killed by a signal gets 128 plus the signal number: for example, SIGALRM (14) from
  // timeoutSeconds gives 142.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

bool dropSetIdRights() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the capability interface uses two data words. CAP_SETUID and CAP_SETGID are both
  // below 32, so only data[0] is changed, and the inheritable set is left as it is.
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_SETUID, CAP_SETGID}) {
    data[0].effective &= ~(1u << cap);
    data[0].permitted &= ~(1u << cap);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the process;
  // the old handler and limits are restored by the destructor.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved_;
  // Only the soft limit changes; setrlimit refuses a value above the hard limit, which leaves ok_
  // false.
  limit.rlim_cur = bytes;
  ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, oldHandler_);
}
