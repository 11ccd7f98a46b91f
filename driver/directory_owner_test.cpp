/*
 * Tests becomeDirectoryOwner, skipping unless run as root. Each call runs in a forked child,
 * because the change of identity cannot be undone. The child writes its identity text, any failure
 * text and a "root again" mark through a pipe. The parent compares that text with one built by
 * identity() from the expected uid, gid and groups, which groupsOf takes from the user database.
 */
#include "driver/directory_owner.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// What a process is: "uid gid / groups", the groups sorted.
std::string identity(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  // getgroups gives no fixed order, so sorting lets equal sets compare equal as text.
  std::sort(groups.begin(), groups.end());
  std::string text = std::to_string(uid) + " " + std::to_string(gid) + " /";
  for (gid_t g : groups) text += " " + std::to_string(g);
  return text;
}

// Runs becomeDirectoryOwner in a child, since it cannot be undone, and
// returns the child's identity afterwards, its failure text if any, and
// whether it could take root back.
std::string becomeInChild(const std::string& directory, bool withoutSetIdRights = false) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // When the child cannot give up its set-id rights it exits before writing, so the parent reads
    // an empty text.
    if (withoutSetIdRights && !dropSetIdRights()) _exit(1);
    std::optional<std::string> failure = becomeDirectoryOwner(directory);
    // First call gets the count, second fills the list. std::max turns a -1 failure into an empty
    // list.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    std::string text = identity(geteuid(), getegid(), groups);
    if (failure) text += " failed: " + *failure;
    // Only checked once the real uid is no longer root. A process that stayed root would trivially
    // pass setuid(0).
    if (getuid() != 0 && (setuid(0) == 0 || seteuid(0) == 0)) text += " root again";
    (void)!write(fds[1], text.data(), text.size());
    // _exit ends the child without running atexit handlers or flushing stdio buffers copied from
    // the parent.
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

// The groups initgroups gives a user.
std::vector<gid_t> groupsOf(const char* name, gid_t group) {
  // With too few slots getgrouplist returns -1 and sets count to the number needed. The list then
  // grows and the second call fills it.
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(name, group, groups.data(), &count) < 0) groups.resize(static_cast<size_t>(count));
  getgrouplist(name, group, groups.data(), &count);
  groups.resize(static_cast<size_t>(count));
  return groups;
}

}  // namespace

TEST(DirectoryOwnerTest, RootBecomesTheOwnerOfTheDirectoryForGood) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // A user id that the user database does not know keeps no group but the
  // directory's.
  uid_t unknown = 54321;
  while (getpwuid(unknown) != nullptr) ++unknown;
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    std::string expected;
  } cases[] = {
      {"the mail system's user", nobody->pw_uid, 0,
       identity(nobody->pw_uid, nobody->pw_gid, groupsOf(nobody->pw_name, nobody->pw_gid))},
      {"a user without an entry", unknown, 54322, identity(unknown, 54322, {})},
      {"root's own directory", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), c.owner, c.group), 0);
    std::string expected = c.expected;
    // An empty expectation means no change, so the child should report the test process's own
    // identity.
    if (expected.empty()) {
      std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
      groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
      expected = identity(0, getegid(), groups);
    }
    EXPECT_EQ(becomeInChild(dir.path()), expected);
  }
}

TEST(DirectoryOwnerTest, RootThatCannotChangeUserSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  const std::string got = becomeInChild(dir.path(), true);
  // Empty text means the child could not drop its rights and exited before writing.
  if (got.empty()) GTEST_SKIP() << "cannot give up the rights here";
  const std::string name = getpwuid(65534) ? getpwuid(65534)->pw_name : "65534";
  EXPECT_NE(got.find(" failed: cannot become " + name + ", the owner of " + dir.path() +
                     " (Operation not permitted)"),
            std::string::npos)
      << got;
  // rfind at position 0 checks the prefix: the uid is still 0.
  EXPECT_EQ(got.rfind("0 ", 0), 0u) << got;  // still root: the caller must stop
}
