// File -> Open Recent and File -> Revert to Saved. The recently used files
// are the desktop's shared list ($XDG_DATA_HOME/recently-used.xbel, private
// to each test): a file opened or saved here appears in it as GTK programs
// read it (checked with GLib's GBookmarkFile, which they use), and a file
// another program added there appears in the submenu the next time it is
// shown (-[NSMenu update], which showing a menu sends first).
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "../support/beep_count.h"
#include "shell/delegate_class.h"
#include "shell/recent_files.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

struct MenuLine {
  std::string title;
  bool enabled;
  bool operator==(const MenuLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MenuLine& line) {
  return out << "{" << line.title << (line.enabled ? "" : ", disabled") << "}";
}

// The submenu as it is about to be shown.
std::vector<MenuLine> shownMenu() {
  id menu = openRecentMenu();
  msgs<void>(menu, "update");
  std::vector<MenuLine> lines;
  NSInteger count = msgs<NSInteger>(menu, "numberOfItems");
  for (NSInteger i = 0; i < count; i++) {
    id item = msgs(menu, "itemAtIndex:", i);
    lines.push_back({utf8(msgs(item, "title")), msgs<BOOL>(item, "isEnabled") != NO});
  }
  return lines;
}

id menuItemTitled(const std::string& title) {
  id menu = openRecentMenu();
  NSInteger count = msgs<NSInteger>(menu, "numberOfItems");
  for (NSInteger i = 0; i < count; i++) {
    id item = msgs(menu, "itemAtIndex:", i);
    if (utf8(msgs(item, "title")) == title) return item;
  }
  return nullptr;
}

std::string uriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellRecentFiles : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    const char* old = getenv("XDG_DATA_HOME");
    savedDataHome = old ? old : "";
    dataHome = scratch.path() + "/data";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  }
  void TearDown() override { setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1); }

  std::string listFile() const { return dataHome + "/recently-used.xbel"; }

  // The shared list as another program reads it; null when it cannot be read.
  GBookmarkFile* readList() const {
    GBookmarkFile* list = g_bookmark_file_new();
    if (!g_bookmark_file_load_from_file(list, listFile().c_str(), nullptr)) {
      g_bookmark_file_free(list);
      return nullptr;
    }
    return list;
  }

  // Adds `path` to the list as a GTK program does, `secondsAhead` newer than now.
  void addAsAnotherProgram(const std::string& path, const char* mime, int secondsAhead) const {
    GBookmarkFile* list = readList();
    if (!list) list = g_bookmark_file_new();
    std::string uri = uriOf(path);
    g_bookmark_file_set_mime_type(list, uri.c_str(), mime);
    g_bookmark_file_add_application(list, uri.c_str(), "gedit", "gedit %U");
    GDateTime* now = g_date_time_new_now_utc();
    GDateTime* later = g_date_time_add_seconds(now, secondsAhead);
    g_bookmark_file_set_modified_date_time(list, uri.c_str(), later);
    g_date_time_unref(later);
    g_date_time_unref(now);
    ASSERT_EQ(g_mkdir_with_parents(dataHome.c_str(), 0700), 0);
    ASSERT_TRUE(g_bookmark_file_to_file(list, listFile().c_str(), nullptr));
    g_bookmark_file_free(list);
  }

  ScratchDir scratch;
  std::string dataHome, savedDataHome;
};

}  // namespace

TEST_F(ShellRecentFiles, AFileOpenedHereIsInTheSharedListAndOneAddedThereIsInTheMenu) {
  std::string first = scratch.file("birinci.txt", "birinci\n");
  startEditor({first});
  GBookmarkFile* list = readList();
  ASSERT_NE(list, nullptr) << "no " << listFile();
  std::string uri = uriOf(first);
  EXPECT_TRUE(g_bookmark_file_has_item(list, uri.c_str()));
  EXPECT_TRUE(g_bookmark_file_has_application(list, uri.c_str(), "Brimlet", nullptr));
  gchar* mime = g_bookmark_file_get_mime_type(list, uri.c_str(), nullptr);
  EXPECT_STREQ(mime, "text/plain");
  g_free(mime);
  g_bookmark_file_free(list);
  EXPECT_EQ(shownMenu(), (std::vector<MenuLine>{{first, true}}));

  // Another program adds a text file (newest), a picture and a file since removed.
  std::string second = scratch.file("ikinci.txt", "ikinci\n");
  std::string picture = scratch.file("resim.png", "\x89PNG");
  std::string gone = scratch.file("silindi.txt", "x");
  addAsAnotherProgram(second, "text/plain", 60);
  addAsAnotherProgram(picture, "image/png", 120);
  addAsAnotherProgram(gone, "text/plain", 180);
  ASSERT_EQ(unlink(gone.c_str()), 0);
  EXPECT_EQ(shownMenu(), (std::vector<MenuLine>{{second, true}, {first, true}}));

  // Choosing it opens it here, and this program is then one of its users.
  id item = menuItemTitled(second);
  ASSERT_NE(item, nullptr);
  msgs<void>(msgs(item, "target"), "openRecentAction:", item);
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(documentText(), "ikinci\n");
  EXPECT_STREQ(editor.path, second.c_str());
  list = readList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(g_bookmark_file_has_application(list, uriOf(second).c_str(), "Brimlet", nullptr));
  EXPECT_TRUE(g_bookmark_file_has_application(list, uriOf(second).c_str(), "gedit", nullptr));
  g_bookmark_file_free(list);
}

// A modified document asks "Save changes?" before a recent file replaces it.
TEST_F(ShellRecentFiles, ChoosingARecentFileAsksForTheChangesFirst) {
  std::string first = scratch.file("bir.txt", "bir\n"), second = scratch.file("iki.txt", "iki\n");
  startEditor({second});
  startEditor({first});
  setCaret(0, false);
  insertAtCaret(reinterpret_cast<const uint8_t*>("X"), 1);
  ASSERT_EQ(shownMenu().size(), 2u);
  id item = menuItemTitled(second);
  ASSERT_NE(item, nullptr);
  struct Step {
    long answer;
    std::string text;
  } steps[] = {{1002, "Xbir\n"}, {1001, "iki\n"}};  // Cancel keeps the changes; Don't Save drops them
  for (const Step& step : steps) {
    resetAlertCapture();
    scriptAlertAnswers({step.answer});
    msgs<void>(msgs(item, "target"), "openRecentAction:", item);
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, "Save changes?");
    EXPECT_EQ(documentText(), step.text) << step.answer;
  }
  EXPECT_EQ(fileBytes(first), "bir\n");
}

TEST_F(ShellRecentFiles, SavingUnderAPathAddsItAndTheHomeFolderShowsAsATilde) {
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  std::string path = std::string(home) + "/notlar-" + std::to_string(getpid()) + ".txt";
  startEditor();
  insertAtCaret(reinterpret_cast<const uint8_t*>("not\n"), 4);
  scriptSavePanel(1, path);
  msgs<void>(brimletDelegate(), "doSaveAs:", static_cast<id>(nullptr));
  EXPECT_EQ(fileBytes(path), "not\n");
  GBookmarkFile* list = readList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(g_bookmark_file_has_application(list, uriOf(path).c_str(), "Brimlet", nullptr));
  g_bookmark_file_free(list);
  EXPECT_EQ(shownMenu(), (std::vector<MenuLine>{{"~/notlar-" + std::to_string(getpid()) + ".txt", true}}));
  unlink(path.c_str());
}

TEST_F(ShellRecentFiles, AnEmptyListShowsOneGreyLineInEachLanguage) {
  startEditor();
  EXPECT_EQ(shownMenu(), (std::vector<MenuLine>{{"No Recent Files", false}}));
  editor.turkish = true;
  addAsAnotherProgram(scratch.path() + "/yok.txt", "text/plain", 0);  // a file that is not there
  EXPECT_EQ(shownMenu(), (std::vector<MenuLine>{{"Son kullanılan dosya yok", false}}));
  editor.turkish = false;
}

TEST_F(ShellRecentFiles, RevertToSavedAsksWhenModifiedAndKeepsTheCaret) {
  struct Case {
    bool turkish;
    bool modify;
    long answer;  // to the question, when there is one
    std::string question, informative;
    std::vector<std::string> buttons;
    std::string text;  // afterwards
  } cases[] = {
      {false, false, 0, "", "", {}, "disk text\n"},
      {false,
       true,
       1001,
       "Revert to the saved version of \u201cgeri.txt\u201d?",
       "Your changes since the last save will be lost.",
       {"Revert", "Cancel"},
       "first XXtext\n"},
      {false,
       true,
       1000,
       "Revert to the saved version of \u201cgeri.txt\u201d?",
       "Your changes since the last save will be lost.",
       {"Revert", "Cancel"},
       "disk text\n"},
      {true,
       true,
       1000,
       "\u201cgeri.txt\u201d kaydedilmiş hâline döndürülsün mü?",
       "Son kayıttan sonraki değişiklikler kaybolacak.",
       {"Geri Dön", "Vazgeç"},
       "disk text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question.empty() ? "not modified" : c.question + " " + std::to_string(c.answer));
    std::string path = scratch.file("geri.txt", "first text\n");
    startEditor({path});
    editor.turkish = c.turkish;
    setCaret(6, false);
    if (c.modify) insertAtCaret(reinterpret_cast<const uint8_t*>("XX"), 2);
    uint64_t caret = editor.caret;
    // Another program changed the file meanwhile.
    std::ofstream(path, std::ios::binary) << "disk text\n";
    resetAlertCapture();
    scriptAlertAnswers({c.answer});
    msgs<void>(brimletDelegate(), "revertDocumentToSaved:", static_cast<id>(nullptr));
    if (c.question.empty()) {
      EXPECT_TRUE(capturedAlerts().empty());
    } else {
      ASSERT_EQ(capturedAlerts().size(), 1u);
      EXPECT_EQ(capturedAlerts()[0].message, c.question);
      EXPECT_EQ(capturedAlerts()[0].informative, c.informative);
      EXPECT_EQ(capturedAlerts()[0].buttons, c.buttons);
    }
    EXPECT_EQ(documentText(), c.text);
    bool reverted = c.text == "disk text\n";
    EXPECT_EQ(editor.modified, !reverted);
    EXPECT_EQ(editor.caret, reverted ? std::min<uint64_t>(caret, c.text.size()) : caret);
    EXPECT_EQ(fileBytes(path), "disk text\n");
    editor.turkish = false;
  }
}

// Untitled, there is nothing to go back to: a beep, and nothing changes.
TEST_F(ShellRecentFiles, RevertOfAnUntitledDocumentBeeps) {
  installBeepCounter();
  startEditor();
  insertAtCaret(reinterpret_cast<const uint8_t*>("taslak"), 6);
  resetBeepCount();
  msgs<void>(brimletDelegate(), "revertDocumentToSaved:", static_cast<id>(nullptr));
  EXPECT_EQ(beepCount(), 1);
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(documentText(), "taslak");
  EXPECT_TRUE(editor.modified);
}
