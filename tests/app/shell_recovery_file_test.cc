// The recovery file a hang-up leaves: next to the document and named after
// it, a further suffix when the name is taken (what holds it is never
// touched, a link is not followed), the home directory for an untitled
// document and when the document's directory takes nothing; the text as
// UTF-8, mode 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "shell/recovery_file.h"
#include "shell_harness.h"

namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void setDocumentPath(const std::string& path) {
  editor.hasPath = !path.empty();
  strcpy(editor.path, path.c_str());
}

}  // namespace

TEST(ShellRecoveryFile, NamesBesideTheDocumentTakenNamesAndTheUntitledDocument) {
  startEditor();
  ScratchDir dir;
  std::string document = dir.file("notlar.txt", "on disk\n");
  setDocument("değişmiş metin\n");
  editor.encoding = Windows1254;  // the recovery keeps the text as it is in memory
  setDocumentPath(document);
  char path[kPathCapacity + 64];

  ASSERT_TRUE(writeRecoveryFile(path, sizeof path));
  EXPECT_EQ(std::string(path), document + ".recovered");
  EXPECT_EQ(fileBytes(path), "değişmiş metin\n");
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fileBytes(document), "on disk\n");

  // Taken names, one by an earlier recovery and one by a link, stay as they are.
  ASSERT_EQ(symlink((dir.path() + "/elsewhere").c_str(), (document + ".recovered.1").c_str()), 0);
  ASSERT_TRUE(writeRecoveryFile(path, sizeof path));
  EXPECT_EQ(std::string(path), document + ".recovered.2");
  EXPECT_EQ(fileBytes(document + ".recovered"), "değişmiş metin\n");
  EXPECT_NE(access((dir.path() + "/elsewhere").c_str(), F_OK), 0);

  // An untitled document's go to the home directory.
  std::string home = dir.path() + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  std::string formerHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  setDocumentPath("");
  for (bool turkish : {false, true}) {
    editor.turkish = turkish;
    ASSERT_TRUE(writeRecoveryFile(path, sizeof path));
    EXPECT_EQ(std::string(path), home + (turkish ? "/Adsız.recovered" : "/Untitled.recovered"));
    EXPECT_EQ(fileBytes(path), "değişmiş metin\n");
  }
  editor.turkish = false;

  // A document whose directory cannot take the file (here: it is gone) has it in the home directory.
  setDocumentPath(dir.path() + "/gone/x.txt");
  ASSERT_TRUE(writeRecoveryFile(path, sizeof path));
  EXPECT_EQ(std::string(path), home + "/x.txt.recovered");

  // Nowhere to write: false, and errno says why.
  setenv("HOME", (dir.path() + "/no-home").c_str(), 1);
  EXPECT_FALSE(writeRecoveryFile(path, sizeof path));
  EXPECT_EQ(errno, ENOENT);
  setenv("HOME", formerHome.c_str(), 1);
}
