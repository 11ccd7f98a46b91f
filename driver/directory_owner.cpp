/*
 * Gives up root for the owner of a directory. stat gives the owner's uid and group; the user
 * database, searched with a growing buffer, gives the name, main group and supplementary groups.
 * The groups, then the gid, then the uid are set. The ids are then checked and root must not come
 * back.
 */
#include "driver/directory_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/display_name.h"

std::optional<std::string> becomeDirectoryOwner(const std::string& directory) {
  if (geteuid() != 0) return std::nullopt;
  auto failure = [&directory](const std::string& user, int error) {
    return "cannot become " + user + ", the owner of " + displayName(directory) + " (" +
           std::strerror(error) + ")";
  };
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return failure("the user", errno);
  // A directory owned by root leaves the process as root.
  if (st.st_uid == 0) return std::nullopt;

  const uid_t user = st.st_uid;
  gid_t group = st.st_gid;
  std::string name = std::to_string(user);
  struct passwd entry;
  struct passwd* found = nullptr;
  // Starts at 16 KiB and doubles on ERANGE while under 1 MiB. A lookup that still fails falls to
  // the no-entry branch.
  std::vector<char> buffer(16384);
  int lookup;
  while ((lookup = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  int result;
  if (lookup == 0 && found != nullptr) {
    name = displayName(found->pw_name);
    group = found->pw_gid;
    result = initgroups(found->pw_name, group);
  } else {
    // Without an entry, all supplementary groups are dropped, the directory's group is kept and
    // the name stays the numeric uid.
    result = setgroups(0, nullptr);
  }
  // Groups and gid come before setuid, because once the uid is no longer root the process may no
  // longer change them.
  if (result != 0 || setgid(group) != 0 || setuid(user) != 0) return failure(name, errno);
  // setuid from root sets the real, effective and saved ids alike; a system
  // where it did not would let the run take root back.
  if (getuid() != user || geteuid() != user || getgid() != group || getegid() != group ||
      setuid(0) == 0 || seteuid(0) == 0) {
    return failure(name, EPERM);
  }
  return std::nullopt;
}
