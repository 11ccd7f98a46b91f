// becomeDirectoryOwner: a run started as root gives up root for the user who
// owns the packet directory, the mail system's user. Root would otherwise
// follow whatever that user puts in its way (a link at the log's name, the
// inbound swapped for a link to a directory only root may write), and every
// file the run makes would belong to root, out of the mail system's reach.
#ifndef VANDRY_DRIVER_DIRECTORY_OWNER_H_
#define VANDRY_DRIVER_DIRECTORY_OWNER_H_

#include <optional>
#include <string>

// When the effective user is root and `directory` belongs to another user,
// takes that user's identity for good: its supplementary groups (none when
// it has no entry in the user database), its group (the directory's group
// for a user without an entry) and its user id, real, effective and saved,
// and checks that root cannot be taken back. Does nothing otherwise.
// Returns why it could not, as "cannot become <user>, the owner of <dir>
// (<reason>)" with the directory shown as on the console; the process may
// then have dropped some of its groups, and must not go on.
std::optional<std::string> becomeDirectoryOwner(const std::string& directory);

#endif  // VANDRY_DRIVER_DIRECTORY_OWNER_H_
