// A large file loading in the real window: the view is sized from an estimate
// while the rest is read, drawn from the first stretch, and exact once the load
// has ended; the load's timer runs on the application's own event loop.
#include <gtest/gtest.h>

#include <string>

#include "files/background_load.h"
#include "files/load_file.h"
#include "shell_harness.h"
#include "support/read_hold.h"

namespace {

double viewHeight() { return msg<CGRect>(editor.documentView, sel("frame")).size.height; }

std::string linesOf60(uint64_t size) {
  std::string text;
  text.reserve(size);
  const std::string line = std::string(59, 'a') + "\n";
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

class ShellBackgroundLoad : public testing::Test {
 protected:
  void TearDown() override {
    releaseReads();
    cancelLoad();
  }
  ScratchDir dir;
};

}  // namespace

TEST_F(ShellBackgroundLoad, TheViewIsSizedFromAnEstimateThatBecomesExact) {
  startEditor();
  const uint64_t size = (48u << 20) + 30;
  std::string path = dir.file("large.txt", linesOf60(size));
  holdReadsFrom(kFirstStretch + 1);
  ASSERT_TRUE(loadFile(path.c_str()));
  ASSERT_TRUE(loadRunning());
  pumpEvents(0.2);
  ASSERT_TRUE(loadRunning());
  // The first stretch holds about a 48th of the lines; the view is as tall as
  // all of them at the same bytes per line.
  uint64_t loadedLines = editor.lineCount;
  EXPECT_LT(loadedLines, 20000u);
  double estimate =
      static_cast<double>(loadedLines) * static_cast<double>(size) / static_cast<double>(textLength());
  double exactLines = static_cast<double>(size / 60 + 1);
  EXPECT_NEAR(viewHeight(), estimate * editor.lineHeight + 8, 2 * editor.lineHeight);
  EXPECT_NEAR(viewHeight(), exactLines * editor.lineHeight, exactLines * editor.lineHeight * 0.01);
  // The window draws the first stretch meanwhile.
  msg<void>(editor.window, sel("display"));
  EXPECT_TRUE(loadRunning());
  releaseReads();
  for (int i = 0; i < 600 && loadRunning(); i++) pumpEvents(0.05);
  ASSERT_FALSE(loadRunning());
  EXPECT_EQ(textLength(), size);
  EXPECT_EQ(editor.lineCount, size / 60 + 1);
  EXPECT_DOUBLE_EQ(viewHeight(), static_cast<double>(editor.lineCount) * editor.lineHeight + 8);
}
