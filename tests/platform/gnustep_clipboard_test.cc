// Pasteboard text of type "public.utf8-plain-text" reaches other X programs'
// clipboard and comes back from them (xclip as the peer, both ways); dropped
// files arrive as file URLs from GNUstep's filenames type; the drag type
// "public.file-url" is registered as GNUstep's. The pasteboard cases run in
// a child process with its own temporary directory, so that its pasteboard
// server (started and ended by the test) serves its own display only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

}  // namespace

TEST(GnustepClipboardChild, TextBothWaysWithXclipAndFilesAsUrls) {
  if (!isChild("clipboard")) GTEST_SKIP() << "runs as a child of GnustepClipboard tests";
  ScratchDir dir;
  pid_t server = spawnProgram({"gpbs", "--no-fork"});
  ASSERT_NE(server, 0);
  pumpEvents(2.0);  // let it register before the first pasteboard call

  // The program's text reaches X byte for byte (carriage return, tab, emoji).
  const std::string text = "Merhaba çğüşöı İ 😀\r\nikinci\tsatır";
  id pb = general();
  ASSERT_NE(pb, nullptr);
  msgs<NSInteger>(pb, "clearContents");
  EXPECT_TRUE(msgs<BOOL>(pb, "setString:forType:", str(text.c_str()), textType()));
  std::string out = dir.path + "/xclip.out";
  pid_t reader = spawnProgram({"xclip", "-o", "-selection", "clipboard"}, nullptr, out.c_str());
  ASSERT_NE(reader, 0);
  waitPumping(reader, 20);
  EXPECT_EQ(readWholeFile(out), text);

  // Text another X program put on the clipboard comes back.
  const std::string theirs = "xclip'ten geldi: ğ€✓\n";
  std::string in = dir.path + "/xclip.in";
  ASSERT_TRUE(writeWholeFile(in, theirs));
  pid_t owner = spawnProgram({"xclip", "-i", "-selection", "clipboard", "-quiet"}, in.c_str());
  ASSERT_NE(owner, 0);
  pumpEvents(1.0);
  id back = msgs(general(), "stringForType:", textType());
  EXPECT_EQ(utf8(back), theirs);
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

  // Dropped files: GNUstep's drag pasteboard holds their paths.
  std::string a = dir.path + "/bir.txt", b = dir.path + "/iki ğ.txt";
  ASSERT_TRUE(writeWholeFile(a, "1"));
  ASSERT_TRUE(writeWholeFile(b, "2"));
  id drag = msgs(cls("NSPasteboard"), "pasteboardWithName:", str("NSDragPboard"));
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

  kill(server, SIGTERM);
  waitPumping(server, 5);
}

TEST(GnustepClipboard, RoundTripWithXclipInAPrivateSession) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  int status =
      runChild("GnustepClipboardChild.TextBothWaysWithXclipAndFilesAsUrls", {},
               {std::string(kChildVariable) + "=clipboard", "TEMP=" + dir.path, "TMP=" + dir.path}, 180);
  EXPECT_EQ(status, 0) << "the clipboard child failed, hung or crashed";
}

TEST(GnustepClipboard, ViewsRegisteredForFileUrlsGetGnustepsFileDrags) {
  id view = msgs(msgs(cls("NSView"), "alloc"), "initWithFrame:", makeRect(0, 0, 10, 10));
  msgs<void>(view, "registerForDraggedTypes:", arrayOf(str("public.file-url")));
  id types = msgs(view, "registeredDraggedTypes");
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(msgs<BOOL>(types, "containsObject:", str("NSFilenamesPboardType")));
  msgs<void>(view, "release");
}
