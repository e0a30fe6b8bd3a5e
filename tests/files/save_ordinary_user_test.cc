// Saving as an ordinary user. CI runs the tests as root, who may write any
// file, keeps special mode bits on writes and ignores permissions; what a
// user's own save does is seen only from a child that is no longer root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "file_fixture.h"
#include "files/save_file.h"
#include "shell/editor_state.h"

namespace {

// Writes `bytes` as this process (not through the test's assertions: this runs in the child).
bool plantFile(const std::string& path, const std::string& bytes, mode_t mode) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok && chmod(path.c_str(), mode) == 0;
}

}  // namespace

using SaveOrdinaryUserTest = FilesTest;

TEST_F(SaveOrdinaryUserTest, OwnFilesKeepTheirModeIncludingReadOnlyAndSpecialBits) {
  std::string own = ordinaryUserDirectory("own");
  const mode_t modes[] = {0600, 0640, 0755, 0444, 0400, 02750, 04755, 01644};
  std::string answer = runAsOrdinaryUser([&] {
    std::ostringstream out;
    for (mode_t mode : modes) {
      std::string path = own + "/mode.txt";
      if (!plantFile(path, "before", mode)) return "<cannot plant " + std::string(strerror(errno)) + ">";
      resetAlertCapture();
      makeDocument(path, "after", Utf8);
      std::string result = describeSave(saveDocument(false));
      out << std::oct << mode << ":" << result << ":" << readBytes(path) << ":" << modeOf(path) << "\n";
    }
    return out.str();
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  std::ostringstream expected;
  for (mode_t mode : modes) expected << std::oct << mode << ":saved:after:" << mode << "\n";
  EXPECT_EQ(answer, expected.str());
  EXPECT_EQ(listDirectory(own), std::vector<std::string>({"mode.txt"}));
}

TEST_F(SaveOrdinaryUserTest, LinksAttributesAndNewFilesAsAnOrdinaryUser) {
  std::string own = ordinaryUserDirectory("own");
  std::string answer = runAsOrdinaryUser([&] {
    std::ostringstream out;
    // Through a relative symbolic link.
    if (mkdir((own + "/repo").c_str(), 0755) != 0) return std::string("<mkdir>");
    plantFile(own + "/repo/conf", "old conf", 0644);
    symlink("repo/conf", (own + "/conf").c_str());
    makeDocument(own + "/conf", "new conf", Utf8);
    out << "link:" << describeSave(saveDocument(false)) << ":" << readBytes(own + "/repo/conf") << "\n";
    // Two hard links.
    plantFile(own + "/one", "old shared", 0644);
    link((own + "/one").c_str(), (own + "/two").c_str());
    makeDocument(own + "/one", "new shared", Utf8);
    out << "hard link:" << describeSave(saveDocument(false)) << ":" << readBytes(own + "/two") << "\n";
    // A user attribute.
    plantFile(own + "/tagged", "old", 0644);
    bool tagged = setxattr((own + "/tagged").c_str(), "user.mark", "kept", 4, 0) == 0;
    makeDocument(own + "/tagged", "new", Utf8);
    out << "attribute:" << describeSave(saveDocument(false)) << ":";
    char value[16] = {};
    out << (!tagged                                                                      ? "unsupported"
            : getxattr((own + "/tagged").c_str(), "user.mark", value, sizeof value) == 4 ? value
                                                                                         : "lost")
        << "\n";
    // A new file under a strict creation mask.
    umask(077);
    makeDocument(own + "/fresh", "fresh", Utf8);
    out << "new:" << describeSave(saveDocument(false)) << ":" << std::oct << modeOf(own + "/fresh") << "\n";
    return out.str();
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  std::string attribute =
      answer.find("attribute:saved:unsupported") != std::string::npos ? "unsupported" : "kept";
  EXPECT_EQ(answer, "link:saved:new conf\nhard link:saved:new shared\nattribute:saved:" + attribute +
                        "\nnew:saved:600\n");
  std::string left = "";
  for (const std::string& name : listDirectory(own)) left += name + " ";
  EXPECT_EQ(left, "conf fresh one repo tagged two ");
}
