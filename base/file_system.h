// The few file-system operations the packet run needs beyond plain reading
// and writing: listing a directory, testing a name, and renaming without ever
// replacing an existing file.
#ifndef VANDRY_BASE_FILE_SYSTEM_H_
#define VANDRY_BASE_FILE_SYSTEM_H_

#include <string>
#include <vector>

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
};

// The entries of a directory, "." and ".." left out, in the order the system
// gives them. Empty when the directory cannot be read.
std::vector<DirectoryEntry> listDirectory(const std::string& directory);

// Renames from to to, failing with EEXIST when to exists. Returns false with
// errno set on failure.
bool renameNoReplace(const std::string& from, const std::string& to);

#endif  // VANDRY_BASE_FILE_SYSTEM_H_
