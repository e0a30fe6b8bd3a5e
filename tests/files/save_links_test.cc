// Saving a document whose path is a symbolic link, or whose file has several
// hard links: the edit reaches the file the names lead to and the links stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "files/save_file.h"
#include "shell/editor_state.h"

namespace {

std::string linkText(const std::string& link) {
  char text[4096];
  ssize_t got = readlink(link.c_str(), text, sizeof text - 1);
  if (got < 0) return "<not a link>";
  return std::string(text, static_cast<size_t>(got));
}

// The two ways a save writes: the temporary file and rename, and the in-place
// rewrite (taken when creating the temporary file fails with EPERM).
enum class Route { Rename, InPlace };

const char* nameOf(Route route) { return route == Route::Rename ? "rename" : "in place"; }

// Saves `text` to `path` by `route`, in a child for the in-place one; describeSave's
// answer, or "<unavailable>" when this machine cannot filter system calls.
std::string saveBy(Route route, const std::string& path, const std::string& text) {
  if (route == Route::Rename) {
    makeDocument(path, text, Utf8);
    return describeSave(saveDocument(false));
  }
  return runInChild([&] {
    if (!failSystemCall(SYS_openat, EPERM, 2, O_CREAT | O_EXCL)) return std::string("<unavailable>");
    makeDocument(path, text, Utf8);
    return describeSave(saveDocument(false));
  });
}

}  // namespace

using SaveLinksTest = FilesTest;

// The rename used to replace the link with a regular file and leave the file it
// named with the old text, while the in-place rewrite wrote through the link.
TEST_F(SaveLinksTest, SavingThroughASymbolicLinkWritesTheFileItNamesAndKeepsTheLink) {
  struct Case {
    const char* name;
    const char* link;        // the document's path, relative to the test's directory
    const char* linkText;    // what the link holds ("@" stands for the test's directory)
    const char* secondLink;  // a further link on the way, or null
    const char* secondText;
    const char* target;  // the file the links lead to
    bool targetExists;
  } cases[] = {
      {"absolute", "home/conf", "@/repo/conf", nullptr, nullptr, "repo/conf", true},
      {"relative, another directory", "home/conf", "../repo/conf", nullptr, nullptr, "repo/conf", true},
      {"relative, same directory", "home/conf", "conf.real", nullptr, nullptr, "home/conf.real", true},
      {"chain of two", "home/conf", "../repo/step", "repo/step", "@/repo/deep/conf", "repo/deep/conf", true},
      {"dangling", "home/conf", "../repo/new.conf", nullptr, nullptr, "repo/new.conf", false},
  };
  for (Route route : {Route::Rename, Route::InPlace}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(route));
      for (const char* sub : {"home", "repo", "repo/deep"}) ASSERT_EQ(mkdir(pathOf(sub).c_str(), 0755), 0);
      auto expand = [&](const char* text) {
        std::string s = text;
        if (s[0] == '@') s = dir + s.substr(1);
        return s;
      };
      std::string link = pathOf(c.link), target = pathOf(c.target);
      ASSERT_EQ(symlink(expand(c.linkText).c_str(), link.c_str()), 0);
      if (c.secondLink) {
        ASSERT_EQ(symlink(expand(c.secondText).c_str(), pathOf(c.secondLink).c_str()), 0);
      }
      if (c.targetExists) {
        writeBytes(target, "the former text of the file");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
      }
      std::string answer = saveBy(route, link, "edited through the link");
      if (answer == "<unavailable>") GTEST_SKIP() << "seccomp filters are not available here";
      EXPECT_EQ(answer, "saved");
      EXPECT_EQ(linkText(link), expand(c.linkText));
      if (c.secondLink) {
        EXPECT_EQ(linkText(pathOf(c.secondLink)), expand(c.secondText));
      }
      EXPECT_EQ(readBytes(target), "edited through the link");
      struct stat st;
      ASSERT_EQ(lstat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(st.st_mode & 07777,
                c.targetExists ? 0640u : (route == Route::Rename ? 0666 & ~mask : 0644 & ~mask))
          << std::oct << (st.st_mode & 07777);
      // No temporary file anywhere: neither beside the link nor beside the file.
      std::vector<std::string> everything = listDirectory(pathOf("home"));
      for (const std::string& name : listDirectory(pathOf("repo"))) everything.push_back("repo/" + name);
      for (const std::string& name : everything)
        EXPECT_EQ(name.find("brimlet-tmp"), std::string::npos) << name;

      // The saved file's stamp is remembered through the link: the next save does not ask.
      if (route == Route::Rename) {
        setDocumentText("second save");
        editor.modified = true;
        EXPECT_TRUE(saveDocument(false));
        EXPECT_TRUE(capturedAlerts().empty());
        EXPECT_EQ(readBytes(target), "second save");
        EXPECT_EQ(linkText(link), expand(c.linkText));
      }
      for (const char* sub : {"repo/deep", "repo", "home"}) {
        for (const std::string& name : listDirectory(pathOf(sub)))
          unlink(pathOf(std::string(sub) + "/" + name).c_str());
        rmdir(pathOf(sub).c_str());
      }
    }
  }
}

TEST_F(SaveLinksTest, LoopOfLinksFailsWithEloopAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;
  } cases[] = {
      {"itself", {{"a", "a"}}},
      {"two", {{"a", "b"}, {"b", "a"}}},
      {"three, one absolute", {{"a", "b"}, {"b", "@/c"}, {"c", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAlertCapture();
    std::vector<std::string> names;
    for (const auto& [name, text] : c.links) {
      std::string t = text[0] == '@' ? dir + (text + 1) : text;
      ASSERT_EQ(symlink(t.c_str(), pathOf(name).c_str()), 0);
      names.push_back(name);
    }
    makeDocument(pathOf("a"), "never written", Utf8);
    EXPECT_FALSE(saveDocument(false));
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, "Could not save file.");
    EXPECT_EQ(capturedAlerts()[0].informative, strerror(ELOOP));
    EXPECT_TRUE(editor.modified);
    EXPECT_EQ(documentText(), "never written");
    EXPECT_EQ(listDirectory(dir), names);
    EXPECT_EQ(linkText(pathOf("a")),
              c.links[0].second[0] == '@' ? dir + (c.links[0].second + 1) : c.links[0].second);
    for (const std::string& name : names) unlink(pathOf(name).c_str());
  }
}

// A rename would give the saved name a new file and leave every other name of the
// old one holding the old text.
TEST_F(SaveLinksTest, FileWithSeveralHardLinksIsRewrittenInPlaceSoEveryNameSeesTheEdit) {
  ASSERT_EQ(mkdir(pathOf("other").c_str(), 0755), 0);
  std::string one = pathOf("one.txt"), two = pathOf("other/two.txt");
  writeBytes(one, "the shared former text, longer than the new one");
  ASSERT_EQ(chmod(one.c_str(), 0604), 0);
  ASSERT_EQ(link(one.c_str(), two.c_str()), 0);
  ino_t inode = inodeOf(one);
  makeDocument(one, "shared new text", Utf8);
  ASSERT_TRUE(saveDocument(false));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(one), "shared new text");
  EXPECT_EQ(readBytes(two), "shared new text");
  EXPECT_EQ(inodeOf(one), inode);
  EXPECT_EQ(inodeOf(two), inode);
  EXPECT_EQ(modeOf(one), 0604u);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"one.txt", "other"}));
  EXPECT_FALSE(editor.modified);
  // The stamp taken after the in-place save is the file's: the next save does not ask.
  setDocumentText("again");
  editor.modified = true;
  EXPECT_TRUE(saveDocument(false));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(two), "again");
}

// Root saved in a 1777 directory where another user had planted a link to a root-owned
// file at the document's name: that file was replaced without a question, since the
// save resolves links itself and the kernel's protected_symlinks rule was never asked.
TEST_F(SaveLinksTest, RegressionALinkPlantedInAStickyDirectoryByAnotherUserWasFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links and directories to other users";
  constexpr uid_t kRoot = 0, kDaemon = 1;
  const std::string refused = "failed|Could not save file.|" + std::string(strerror(EACCES));
  struct Case {
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t linkOwner;
    uid_t saver;
    bool follows;
  } cases[] = {
      {"another user's link, /tmp-like", 01777, kRoot, kNobodyId, kRoot, false},
      {"the saver's own link", 01777, kRoot, kRoot, kRoot, true},
      {"the directory owner's link", 01777, kNobodyId, kNobodyId, kRoot, true},
      {"sticky, not writable by all", 01775, kRoot, kNobodyId, kRoot, true},
      {"writable by all, not sticky", 00777, kRoot, kNobodyId, kRoot, true},
      {"an ordinary user and a third user's link", 01777, kRoot, kDaemon, kNobodyId, false},
      {"an ordinary user and the directory owner's link", 01777, kRoot, kRoot, kNobodyId, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shared = pathOf("shared");
    std::string victim = pathOf("victim");
    std::string link = shared + "/notes.txt";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chown(shared.c_str(), c.directoryOwner, c.directoryOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.directoryMode), 0);
    writeBytes(victim, "the victim's text");
    ASSERT_EQ(chown(victim.c_str(), c.saver, c.saver), 0);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

    std::string answer =
        c.saver == kRoot ? saveBy(Route::Rename, link, "planted over") : runAsOrdinaryUser([&] {
          makeDocument(link, "planted over", Utf8);
          return describeSave(saveDocument(false));
        });
    if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
    EXPECT_EQ(answer, c.follows ? "saved" : refused);
    EXPECT_EQ(readBytes(victim), c.follows ? "planted over" : "the victim's text");
    EXPECT_EQ(linkText(link), victim) << "the link itself must stay";
    EXPECT_EQ(listDirectory(shared), std::vector<std::string>({"notes.txt"}));
    unlink(link.c_str());
    unlink(victim.c_str());
    rmdir(shared.c_str());
    resetAlertCapture();
  }
}
