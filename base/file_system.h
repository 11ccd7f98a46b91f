// The few file-system operations the packet run needs beyond plain reading
// and writing: listing a directory, opening a packet without following links
// or waiting on special files, telling whether a name still refers to the
// file that was read, and renaming without ever replacing an existing file.
#ifndef VANDRY_BASE_FILE_SYSTEM_H_
#define VANDRY_BASE_FILE_SYSTEM_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  // A regular file itself: not a symbolic link (whatever it points to), a
  // FIFO, a socket or a device.
  bool isRegular = false;
};

// The entries of a directory, "." and ".." left out, in the order the system
// gives them. Empty when the directory cannot be read. Entry types are taken
// without following symbolic links.
std::vector<DirectoryEntry> listDirectory(const std::string& directory);

// Which file a name referred to when it was read: a file renamed into place
// under the same name, or one that grew, differs.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The result of openRegularFile for a name that is not a regular file.
inline constexpr int kNotRegularFile = -2;

// Opens path for reading only when the name itself is a regular file: a
// symbolic link is not followed, and a FIFO or device is neither waited on
// nor read. Returns the descriptor (close-on-exec) and fills identity with
// its device, inode and current size; kNotRegularFile for a link or any
// other kind of file; -1 with errno set when opening or examining it failed.
int openRegularFile(const std::string& path, FileIdentity& identity);

// True when path (not following a link) is a regular file with the given
// device, inode and size.
bool isSameFile(const std::string& path, const FileIdentity& identity);

// Renames from to to, failing with EEXIST when to exists. Returns false with
// errno set on failure.
bool renameNoReplace(const std::string& from, const std::string& to);

#endif  // VANDRY_BASE_FILE_SYSTEM_H_
