// What a saved file keeps besides its bytes: owner and group where the saving
// user may keep them, and its extended attributes (access control lists too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "files/save_file.h"
#include "shell/editor_state.h"

namespace {

// The group "users" of Debian's base system, not one nobody belongs to.
constexpr unsigned kUsersGroup = 100;

std::string attributeOf(const std::string& path, const char* name) {
  char value[4096];
  ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
  if (got < 0) return std::string("<") + strerror(errno) + ">";
  return std::string(value, static_cast<size_t>(got));
}

// A POSIX access ACL in the kernel's xattr form: the owner rw, the user nobody r,
// the owning group r, mask r, others nothing (the file's mode then reads 0640).
std::string accessAcl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t undefined = 0xFFFFFFFF;
  const Entry entries[] = {{0x01, 6, undefined},
                           {0x02, 4, kNobodyId},
                           {0x04, 4, undefined},
                           {0x10, 4, undefined},
                           {0x20, 0, undefined}};
  uint32_t version = 2;
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

// An ACL in the kernel's xattr form from (tag, permissions, id) entries; ids only for named users.
struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
};
std::string aclBytes(const std::vector<AclEntry>& entries) {
  uint32_t version = 2;
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(AclEntry));
  return bytes;
}
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

// A directory whose default ACL lets the user nobody read and write what is made in it
// (`setfacl -d -m u:nobody:rw`); "" when the file system has no ACLs.
std::string directoryWithDefaultAcl(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) return "";
  std::string acl = aclBytes({{kUserObj, 6, kNoId},
                              {kUser, 6, kNobodyId},
                              {kGroupObj, 4, kNoId},
                              {kMask, 6, kNoId},
                              {kOther, 0, kNoId}});
  if (setxattr(path.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) return "";
  return path;
}

struct Ownership {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Ownership ownershipOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

}  // namespace

using SaveMetadataTest = FilesTest;

// The new file used to be the saving process's: root saving a user's file took it from them.
TEST_F(SaveMetadataTest, RootSavingKeepsTheFilesOwnerGroupAndSpecialBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root may give a file to another user";
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {{kNobodyId, kNobodyId, 0640}, {kNobodyId, kUsersGroup, 02750}, {kNobodyId, 0, 04755}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid));
    std::string path = pathOf("theirs.txt");
    unlink(path.c_str());
    writeBytes(path, "their text");
    ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    ino_t before = inodeOf(path);
    makeDocument(path, "root's edit", Utf8);
    ASSERT_TRUE(saveDocument(false));
    ASSERT_NE(inodeOf(path), before) << "not saved by the rename";
    EXPECT_EQ(readBytes(path), "root's edit");
    Ownership now = ownershipOf(path);
    EXPECT_EQ(now.uid, c.uid);
    EXPECT_EQ(now.gid, c.gid);
    EXPECT_EQ(now.mode, c.mode) << std::oct << now.mode;
  }
}

// An ordinary user may give a file any group of theirs: the group of a shared file
// (and its set-group-ID bit) stays, where it used to become the user's own group.
TEST_F(SaveMetadataTest, OrdinaryUserKeepsAGroupTheyBelongTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a user that belongs to a second group";
  std::string shared = ordinaryUserDirectory("shared");
  std::string path = shared + "/notes.txt";
  writeBytes(path, "the group's notes");
  ASSERT_EQ(chown(path.c_str(), kNobodyId, kUsersGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 02660), 0);
  std::string answer = runInChild([&] {
    if (!dropToNobodyKeepingGroup(kUsersGroup)) return std::string("<cannot drop privileges>");
    makeDocument(path, "an edit for the group", Utf8);
    return describeSave(saveDocument(false));
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(readBytes(path), "an edit for the group");
  Ownership now = ownershipOf(path);
  EXPECT_EQ(now.uid, kNobodyId);
  EXPECT_EQ(now.gid, kUsersGroup);
  EXPECT_EQ(now.mode, 02660u) << std::oct << now.mode;
  EXPECT_EQ(listDirectory(shared), std::vector<std::string>({"notes.txt"}));
}

// Extended attributes and ACLs lived on the replaced file and were gone after a save.
TEST_F(SaveMetadataTest, ExtendedAttributesAndTheAccessAclComeOver) {
  std::string path = pathOf("tagged.txt");
  writeBytes(path, "tagged text");
  if (setxattr(path.c_str(), "user.brimlet.origin", "repo", 4, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes: " << strerror(errno);
  std::string acl = accessAcl();
  ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
      << strerror(errno);
  ASSERT_EQ(setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
  std::string aclBefore = attributeOf(path, "system.posix_acl_access");
  ino_t before = inodeOf(path);

  makeDocument(path, "edited, still tagged", Utf8);
  ASSERT_TRUE(saveDocument(false));
  ASSERT_NE(inodeOf(path), before) << "not saved by the rename";
  EXPECT_EQ(readBytes(path), "edited, still tagged");
  EXPECT_EQ(attributeOf(path, "user.brimlet.origin"), "repo");
  EXPECT_EQ(attributeOf(path, "user.empty"), "");
  EXPECT_EQ(attributeOf(path, "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(modeOf(path), 0640u) << std::oct << modeOf(path);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"tagged.txt"}));
}

// `setfacl -d -m u:other:rw d; echo secret > d/g; setfacl -b d/g; chmod 640 d/g`, then a
// save of d/g: the replaced file took the directory's default ACL and the other user could
// read it. It must end with exactly the ACL it had: none, or its own.
TEST_F(SaveMetadataTest, RegressionTheDirectorysDefaultAclEndedUpOnTheReplacedFile) {
  std::string shared = directoryWithDefaultAcl(pathOf("shared"));
  if (shared.empty()) GTEST_SKIP() << "this file system keeps no ACLs: " << strerror(errno);
  std::string own = aclBytes({{kUserObj, 6, kNoId},
                              {kUser, 4, kNobodyId},
                              {kGroupObj, 0, kNoId},
                              {kMask, 4, kNoId},
                              {kOther, 0, kNoId}});
  struct Case {
    const char* name;
    std::string acl;  // "" for none
    mode_t mode;
  } cases[] = {{"none", "", 0640}, {"none, private", "", 0600}, {"its own", own, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = shared + "/g";
    unlink(path.c_str());
    writeBytes(path, "secret");
    ASSERT_EQ(attributeOf(path, "system.posix_acl_access").substr(0, 1), std::string(1, '\x02'))
        << "the directory's default ACL did not reach a new file";
    if (c.acl.empty())
      ASSERT_EQ(removexattr(path.c_str(), "system.posix_acl_access"), 0) << strerror(errno);
    else
      ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    std::string aclBefore = attributeOf(path, "system.posix_acl_access");
    ino_t before = inodeOf(path);

    makeDocument(path, "secret, edited", Utf8);
    ASSERT_TRUE(saveDocument(false));
    ASSERT_NE(inodeOf(path), before) << "not saved by the rename";
    EXPECT_EQ(readBytes(path), "secret, edited");
    EXPECT_EQ(attributeOf(path, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(modeOf(path), c.mode) << std::oct << modeOf(path);
    if (c.acl.empty() && geteuid() == 0) {
      // What the other user sees.
      std::string seen = runAsOrdinaryUser([&] { return readBytes(path); });
      EXPECT_EQ(seen, "<missing>") << "the user nobody can read the file";
    }
  }
  EXPECT_EQ(listDirectory(shared), std::vector<std::string>({"g"}));
}

// A file the save creates gets what the directory gives any program's new file: the
// default ACL masked by 0666, the creation mask left out, as `open(O_CREAT, 0666)` does.
TEST_F(SaveMetadataTest, NewFileGetsWhatTheDirectoryGivesAnyProgramsNewFile) {
  std::string shared = directoryWithDefaultAcl(pathOf("shared"));
  if (shared.empty()) GTEST_SKIP() << "this file system keeps no ACLs: " << strerror(errno);
  for (mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    mode_t previous = umask(mask);
    std::string reference = shared + "/reference";
    std::string fresh = shared + "/fresh";
    int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    makeDocument(fresh, "a new file", Utf8);
    bool saved = saveDocument(false);
    umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(readBytes(fresh), "a new file");
    EXPECT_EQ(attributeOf(fresh, "system.posix_acl_access"),
              attributeOf(reference, "system.posix_acl_access"));
    EXPECT_EQ(modeOf(fresh), modeOf(reference))
        << std::oct << modeOf(fresh) << " against " << modeOf(reference);
    EXPECT_EQ(listDirectory(shared), std::vector<std::string>({"fresh", "reference"}));
    unlink(reference.c_str());
    unlink(fresh.c_str());
  }
}
