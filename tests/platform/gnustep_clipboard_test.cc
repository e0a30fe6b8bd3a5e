// The pasteboards without GNUstep's pasteboard server: text of type
// "public.utf8-plain-text" on the general pasteboard reaches other X
// programs' clipboard and comes back from them (xclip as the peer, both
// ways); the find, drag and private pasteboards keep their values in the
// process; dropped files arrive as file URLs from GNUstep's filenames type;
// the drag type "public.file-url" is registered as GNUstep's; a text field's
// selection is the primary selection. None of it starts a pasteboard server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

id general() { return msgs(cls("NSPasteboard"), "generalPasteboard"); }
id textType() { return str("public.utf8-plain-text"); }
id arrayOf(id object) { return msgs(cls("NSArray"), "arrayWithObject:", object); }

std::vector<std::string> pathsOf(id urls) {
  std::vector<std::string> paths;
  NSUInteger count = urls ? msgs<NSUInteger>(urls, "count") : 0;
  for (NSUInteger i = 0; i < count; i++) {
    id url = msgs(urls, "objectAtIndex:", i);
    EXPECT_TRUE(msgs<BOOL>(url, "isKindOfClass:", cls("NSURL")));
    EXPECT_TRUE(msgs<BOOL>(url, "isFileURL"));
    paths.push_back(utf8(msgs(url, "path")));
  }
  return paths;
}

// What `xclip -o` gets from `selection` (and `target`), read while this process answers.
std::string fromXclip(const ScratchDir& dir, const char* selection, const char* target = "UTF8_STRING") {
  std::string out = dir.path + "/xclip.out";
  pid_t reader = spawnProgram({"xclip", "-o", "-selection", selection, "-t", target}, nullptr, out.c_str());
  EXPECT_NE(reader, 0);
  EXPECT_EQ(waitPumping(reader, 20), 0);
  return readWholeFile(out);
}

// Pasteboard servers running with this process's temporary directory: ones
// started for it.
int pasteboardServersOfThisProcess() {
  const char* temp = getenv("TEMP");
  std::string wanted = std::string("TEMP=") + (temp ? temp : "");
  int found = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    std::string dir = std::string("/proc/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (comm != "gpbs") continue;
    std::ifstream environ(dir + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0'))
      if (variable == wanted) ++found;
  }
  if (proc) closedir(proc);
  return found;
}

}  // namespace

TEST(GnustepClipboard, GeneralPasteboardIsTheXClipboardBothWays) {
  ScratchDir dir;
  // The program's text reaches X byte for byte (carriage return, tab, emoji).
  const std::string text = "Merhaba çğüşöı İ 😀\r\nikinci\tsatır";
  id pb = general();
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb, general()) << "one general pasteboard per process";
  msgs<NSInteger>(pb, "clearContents");
  EXPECT_TRUE(msgs<BOOL>(pb, "setString:forType:", str(text.c_str()), textType()));
  EXPECT_EQ(fromXclip(dir, "clipboard"), text);
  EXPECT_EQ(utf8(msgs(pb, "stringForType:", textType())), text) << "our own text, read back here";

  // Text another X program put on the clipboard comes back.
  const std::string theirs = "xclip'ten geldi: ğ€✓\n";
  std::string in = dir.path + "/xclip.in";
  ASSERT_TRUE(writeWholeFile(in, theirs));
  pid_t owner = spawnProgram({"xclip", "-i", "-selection", "clipboard", "-quiet"}, in.c_str());
  ASSERT_NE(owner, 0);
  pumpEvents(1.0);
  EXPECT_EQ(utf8(msgs(general(), "stringForType:", textType())), theirs);
  EXPECT_EQ(utf8(msgs(general(), "availableTypeFromArray:", arrayOf(textType()))), "public.utf8-plain-text");
  EXPECT_TRUE(msgs<BOOL>(general(), "canReadObjectForClasses:options:", arrayOf(cls("NSString")), nil));
  id strings = msgs(general(), "readObjectsForClasses:options:", arrayOf(cls("NSString")), nil);
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(msgs<NSUInteger>(strings, "count"), 1u);
  EXPECT_EQ(utf8(msgs(strings, "objectAtIndex:", NSUInteger{0})), theirs);
  EXPECT_FALSE(msgs<BOOL>(general(), "canReadObjectForClasses:options:", arrayOf(cls("NSURL")), nil));
  EXPECT_EQ(msgs(general(), "readObjectsForClasses:options:", arrayOf(cls("NSURL")), nil), nullptr);
  kill(owner, SIGTERM);
  waitPumping(owner, 5);
  EXPECT_EQ(pasteboardServersOfThisProcess(), 0);
}

// The find pasteboard, the drag pasteboard and private ones keep what is
// written to them in this process, under the program's type names too.
TEST(GnustepClipboard, OtherPasteboardsKeepTheirValuesInTheProcess) {
  ScratchDir dir;
  id find = msgs(cls("NSPasteboard"), "pasteboardWithName:", str("NSFindPboard"));
  ASSERT_NE(find, nullptr);
  msgs<int>(find, "declareTypes:owner:", arrayOf(str("NSStringPboardType")), nil);
  EXPECT_TRUE(msgs<BOOL>(find, "setString:forType:", str("aranan ğ"), str("NSStringPboardType")));
  id again = msgs(cls("NSPasteboard"), "pasteboardWithName:", str("NSFindPboard"));
  EXPECT_EQ(again, find);
  EXPECT_EQ(utf8(msgs(again, "stringForType:", textType())), "aranan ğ");
  EXPECT_EQ(utf8(msgs(msgs(again, "dataForType:", str("NSStringPboardType")), "description")).empty(), false);

  // Dropped files: a drag pasteboard holds their paths.
  std::string a = dir.path + "/bir.txt", b = dir.path + "/iki ğ.txt";
  ASSERT_TRUE(writeWholeFile(a, "1"));
  ASSERT_TRUE(writeWholeFile(b, "2"));
  for (id drag : {msgs(cls("NSPasteboard"), "pasteboardWithName:", str("NSDragPboard")),
                  msgs(cls("NSPasteboard"), "pasteboardWithUniqueName")}) {
    id filenames = str("NSFilenamesPboardType");
    msgs<int>(drag, "declareTypes:owner:", arrayOf(filenames), nil);
    id paths = msgs(cls("NSMutableArray"), "array");
    msgs<void>(paths, "addObject:", str(a.c_str()));
    msgs<void>(paths, "addObject:", str(b.c_str()));
    EXPECT_TRUE(msgs<BOOL>(drag, "setPropertyList:forType:", paths, filenames));
    EXPECT_TRUE(msgs<BOOL>(drag, "canReadObjectForClasses:options:", arrayOf(cls("NSURL")), nil));
    id urls = msgs(drag, "readObjectsForClasses:options:", arrayOf(cls("NSURL")), nil);
    EXPECT_EQ(pathsOf(urls), (std::vector<std::string>{a, b}));
    EXPECT_FALSE(msgs<BOOL>(drag, "canReadObjectForClasses:options:", arrayOf(cls("NSString")), nil));
    // Under the program's own name for the type, too.
    id files = msgs(drag, "propertyListForType:", str("public.file-url"));
    EXPECT_EQ(msgs<NSUInteger>(files, "count"), 2u);
    // An emptied pasteboard offers nothing.
    msgs<NSInteger>(drag, "clearContents");
    EXPECT_FALSE(msgs<BOOL>(drag, "canReadObjectForClasses:options:", arrayOf(cls("NSURL")), nil));
  }
  EXPECT_NE(msgs(cls("NSPasteboard"), "pasteboardWithUniqueName"),
            msgs(cls("NSPasteboard"), "pasteboardWithUniqueName"));
  EXPECT_EQ(pasteboardServersOfThisProcess(), 0);
}

// A text view's selection (GNUstep's field editor) is the primary selection;
// a middle click pastes the primary selection into it.
TEST(GnustepClipboard, TextViewSelectionIsThePrimarySelection) {
  ScratchDir dir;
  id view = msgs(msgs(cls("NSTextView"), "alloc"), "initWithFrame:", makeRect(0, 0, 200, 40));
  msgs<void>(view, "setString:", str("bul: ŞİMDİ burada"));
  msgs<void>(view, "setSelectedRange:", NSRange{5, 5});
  EXPECT_EQ(fromXclip(dir, "primary"), "ŞİMDİ");
  msgs<void>(view, "setSelectedRange:", NSRange{0, 3});
  EXPECT_EQ(fromXclip(dir, "primary"), "bul");

  std::string in = dir.path + "/xclip.in";
  ASSERT_TRUE(writeWholeFile(in, "ötekinden"));
  pid_t owner = spawnProgram({"xclip", "-i", "-selection", "primary", "-quiet"}, in.c_str());
  ASSERT_NE(owner, 0);
  pumpEvents(1.0);
  msgs<void>(view, "setSelectedRange:", NSRange{0, 0});
  msgs<void>(view, "pasteSelection");
  EXPECT_EQ(utf8(msgs(view, "string")), "ötekindenbul: ŞİMDİ burada");
  kill(owner, SIGTERM);
  waitPumping(owner, 5);
  msgs<void>(view, "release");
  EXPECT_EQ(pasteboardServersOfThisProcess(), 0);
}

TEST(GnustepClipboard, ViewsRegisteredForFileUrlsGetGnustepsFileDrags) {
  id view = msgs(msgs(cls("NSView"), "alloc"), "initWithFrame:", makeRect(0, 0, 10, 10));
  msgs<void>(view, "registerForDraggedTypes:", arrayOf(str("public.file-url")));
  id types = msgs(view, "registeredDraggedTypes");
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(msgs<BOOL>(types, "containsObject:", str("NSFilenamesPboardType")));
  msgs<void>(view, "release");
}
