// The status bar names the caret's line and column, the encoding Save will
// write and the line end Return inserts, in both languages, for files loaded
// in each encoding and line end, after edits that change the text's first
// line end, and after a save that turned the document into UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "../support/alert_capture.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "shell/delegate_class.h"
#include "shell/title_status.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

std::string statusText() { return utf8(msg<id>(editor.statusLabel, sel("stringValue"))); }

void command(const char* name) { msg<void>(editor.documentView, sel("doCommandBySelector:"), sel(name)); }

void typeText(const std::string& text) {
  insertAtCaret(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class ShellStatusBar : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditor();
  }
  void SetUp() override {
    resetAlertCapture();
    editor.encoding = Utf8;
  }
  void TearDown() override { editor.turkish = false; }
};

}  // namespace

TEST_F(ShellStatusBar, ShowsPlaceEncodingAndLineEndOfLoadedFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool turkish;
    const char* keys[3];
    const char* want;
  } cases[] = {
      {"UTF-8, LF", "bir\nikinci\n", false, {"moveDown:", "moveToEndOfLine:"}, "Line 2, Col 7 · UTF-8 · LF"},
      {"UTF-8, CRLF",
       "bir\r\nikinci\r\n",
       false,
       {"moveDown:", "moveToEndOfLine:"},
       "Line 2, Col 7 · UTF-8 · CRLF"},
      {"UTF-8, CRLF, Turkish",
       "şey\r\nçağrı\r\n",
       true,
       {"moveDown:", "moveToEndOfLine:"},
       "Satır 2, Sütun 6 · UTF-8 · CRLF"},
      {"Windows-1254, CRLF",
       "\xFE"
       "ey\r\n\xE7"
       "a\xF0r\xFD\r\n",
       true,
       {"moveDown:", "moveToEndOfLine:"},
       "Satır 2, Sütun 6 · Windows-1254 · CRLF"},
      // 0x81 has no character in Windows-1254: the file is Latin-1.
      {"Latin-1, LF",
       "caf\xE9\x81\n\xE9t\xE9\n",
       false,
       {"moveToEndOfLine:"},
       "Line 1, Col 6 · Latin-1 · LF"},
      {"first line end decides",
       "a\nb\r\nc\r\n",
       false,
       {"moveToEndOfDocument:"},
       "Line 4, Col 1 · UTF-8 · LF"},
      {"empty file", "", false, {}, "Line 1, Col 1 · UTF-8 · LF"},
      {"no line end", "abc", true, {"moveToEndOfLine:"}, "Satır 1, Sütun 4 · UTF-8 · LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("f.txt", c.bytes);
    editor.turkish = c.turkish;
    ASSERT_TRUE(loadFile(path.c_str()));
    for (const char* key : c.keys)
      if (key) command(key);
    EXPECT_EQ(statusText(), c.want);
  }
}

// The line end shown is the one Return inserts: it follows the text's first
// line end as edits make and unmake it.
TEST_F(ShellStatusBar, LineEndFollowsTheTextsFirstLineEnd) {
  setDocument("");
  updateStatusBar();
  EXPECT_EQ(statusText(), "Line 1, Col 1 · UTF-8 · LF");
  typeText("a\r\nb");
  EXPECT_EQ(statusText(), "Line 2, Col 2 · UTF-8 · CRLF");
  command("insertNewline:");
  EXPECT_EQ(documentText(), "a\r\nb\r\n");
  EXPECT_EQ(statusText(), "Line 3, Col 1 · UTF-8 · CRLF");
  setCaret(0, false);
  command("insertNewline:");  // a CR LF before the first one
  EXPECT_EQ(documentText(), "\r\na\r\nb\r\n");
  command("selectAll:");
  command("deleteBackward:");
  EXPECT_EQ(statusText(), "Line 1, Col 1 · UTF-8 · LF");
}

// A Latin-1 document that gains a character outside Latin-1 is saved as UTF-8
// when the user agrees: from then on the status bar says so.
TEST_F(ShellStatusBar, ShowsUtf8AfterASaveThatTurnedTheDocumentIntoUtf8) {
  ScratchDir dir;
  std::string path = dir.file("latin.txt", "caf\xE9\x81\n");
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(statusText(), "Line 1, Col 1 · Latin-1 · LF");
  typeText("\xC5\x9F");  // ş, not in Latin-1
  scriptAlertAnswers({1000});
  ASSERT_TRUE(saveDocument(false));
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(editor.encoding, Utf8);
  EXPECT_EQ(statusText(), "Line 1, Col 2 · UTF-8 · LF");
}

// Parts are cut, never overrun, when the buffer is small.
TEST_F(ShellStatusBar, FormatStatusStaysInsideItsBuffer) {
  setDocument("abc");
  char small[12];
  memset(small, 'x', sizeof small);
  formatStatus(small, sizeof small);
  EXPECT_EQ(std::string(small), "Line 1, Col");
  char whole[kStatusCapacity];
  EXPECT_EQ(std::string(formatStatus(whole, sizeof whole)), "Line 1, Col 1 · UTF-8 · LF");
}
