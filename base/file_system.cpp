#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

std::vector<DirectoryEntry> listDirectory(const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return entries;
  while (dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = e->d_type == DT_DIR;
    bool isRegular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      // A link is taken as what it is, never as what it points to.
      struct stat st;
      if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isDirectory = S_ISDIR(st.st_mode);
        isRegular = S_ISREG(st.st_mode);
      }
    }
    entries.push_back({std::move(name), isDirectory, isRegular});
  }
  return entries;
}

int openRegularFile(const std::string& path, FileIdentity& identity) {
  // O_NONBLOCK: a FIFO put in place of the file after the listing opens at
  // once instead of waiting for a writer, and is then refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? kNotRegularFile : -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotRegularFile;
  }
  identity = {st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)};
  return fd;
}

bool isSameFile(const std::string& path, const FileIdentity& identity) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return FileIdentity{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)} == identity;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing
  // target just the same, and the old name goes only once the new one exists.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return false;
  }
  return true;
}
