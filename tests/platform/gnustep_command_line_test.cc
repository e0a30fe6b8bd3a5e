// The command line belongs to the program: a process started with a path,
// "--relay FILE", "--bench" and a "-NSOpen other" pair finishes launching and
// runs without GNUstep opening any of them, without any of them becoming a
// user default, and without a modal panel. Each case runs in a child process
// of this binary started with those arguments; a control child that gives
// GNUstep its arguments back shows that the check catches the fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

std::vector<std::string>& opened() {
  static std::vector<std::string> files;
  return files;
}
bool sawModalPanel = false;
int wakePipe[2] = {-1, -1};

Class launchDelegateClass() {
  static Class klass = nullptr;
  if (klass) return klass;
  klass = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestLaunchDelegate", 0);
  class_addMethod(klass, sel("application:openFile:"), toImp(+[](id, SEL, id, id file) -> BOOL {
                    opened().push_back(utf8(file));
                    return YES;
                  }),
                  "c@:@@");
  class_addMethod(klass, sel("stopRunning:"), toImp(+[](id, SEL, id) {
                    msgs<void>(app(), "stop:", nil);
                    // The run looks at the event queue only when input wakes it (a
                    // timer does not): a byte on the watched pipe does.
                    char byte = 1;
                    if (write(wakePipe[1], &byte, 1) != 1) ADD_FAILURE() << "no wake-up";
                    id event =
                        msgs(cls("NSEvent"),
                             "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:"
                             "subtype:data1:data2:",
                             NSUInteger{15}, NSPoint{0, 0}, NSUInteger{0}, 0.0, NSInteger{0}, nil, short{0},
                             NSInteger{0}, NSInteger{0});
                    msgs<void>(app(), "postEvent:atStart:", event, static_cast<BOOL>(YES));
                  }),
                  "v@:@");
  class_addMethod(klass, sel("modalAppeared:"), toImp(+[](id, SEL, id) {
                    sawModalPanel = true;
                    msgs<void>(app(), "abortModal");
                  }),
                  "v@:@");
  objc_registerClassPair(klass);
  return klass;
}

// Runs the application's event loop for about `seconds` with the recording
// delegate: -run finishes launching first, which is where GNUstep opens files.
void runRecording(double seconds) {
  id delegate = msgs(reinterpret_cast<id>(launchDelegateClass()), "new");
  msgs<void>(app(), "setDelegate:", delegate);
  ASSERT_EQ(pipe(wakePipe), 0);
  id wakeHandle = msgs(msgs(cls("NSFileHandle"), "alloc"),
                       "initWithFileDescriptor:closeOnDealloc:", wakePipe[0], static_cast<BOOL>(YES));
  msgs<void>(wakeHandle, "waitForDataInBackgroundAndNotify");
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  id stop = msgs(cls("NSTimer"), "timerWithTimeInterval:target:selector:userInfo:repeats:", seconds, delegate,
                 sel("stopRunning:"), nil, static_cast<BOOL>(NO));
  msgs<void>(loop, "addTimer:forMode:", stop, str("NSDefaultRunLoopMode"));
  id modal = msgs(cls("NSTimer"), "timerWithTimeInterval:target:selector:userInfo:repeats:", 1.0, delegate,
                  sel("modalAppeared:"), nil, static_cast<BOOL>(YES));
  msgs<void>(loop, "addTimer:forMode:", modal, str("NSModalPanelRunLoopMode"));
  msgs<void>(app(), "run");
  msgs<void>(stop, "invalidate");
  msgs<void>(modal, "invalidate");
  msgs<void>(wakeHandle, "release");
  close(wakePipe[1]);
}

void writeReport() {
  const char* path = getenv("BRIMLET_GNUSTEP_TEST_REPORT");
  if (!path) return;
  std::ofstream out(path);
  out << (sawModalPanel ? "modal\n" : "no-modal\n");
  for (const std::string& f : opened()) out << "opened " << f << "\n";
}

std::vector<std::string> ownArguments() {
  std::string all = readWholeFile("/proc/self/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

TEST(GnustepCommandLineChild, LaunchesWithoutTouchingTheCommandLine) {
  if (!isChild("launch")) GTEST_SKIP() << "runs as a child of GnustepCommandLine tests";
  id arguments = msgs(msgs(cls("NSProcessInfo"), "processInfo"), "arguments");
  EXPECT_EQ(msgs<NSUInteger>(arguments, "count"), 1u);
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  for (const char* key : {"relay", "-relay", "bench", "-bench", "NSOpen", "GSFilePath"})
    EXPECT_EQ(msgs(defaults, "objectForKey:", str(key)), nullptr) << key;
  runRecording(2.0);
  writeReport();
  EXPECT_FALSE(sawModalPanel);
  EXPECT_TRUE(opened().empty()) << "GNUstep opened " << opened()[0];
}

TEST(GnustepCommandLineChild, ControlWithGnustepsArgumentsBack) {
  if (!isChild("control")) GTEST_SKIP() << "runs as a child of GnustepCommandLine tests";
  // GNUstep takes the leading arguments that do not begin with a dash as
  // files, so the path goes first, as in the program's own command line.
  std::vector<std::string> own = ownArguments(), args;
  for (size_t i = 0; i < own.size(); i++)
    if (i == 0 || own[i].rfind("-", 0) != 0) args.push_back(own[i]);
  for (size_t i = 1; i < own.size(); i++)
    if (own[i].rfind("-", 0) == 0) args.push_back(own[i]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  msgs<void>(cls("NSProcessInfo"), "initializeWithArguments:count:environment:", argv.data(),
             static_cast<int>(args.size()), environ);
  runRecording(2.0);
  writeReport();
}

TEST(GnustepCommandLine, GnustepNeitherOpensThePathNorReadsDefaultsNorShowsAPanel) {
  ScratchDir dir;
  std::string document = dir.path + "/belge.txt", other = dir.path + "/other.txt", relay = dir.path + "/r.bm";
  ASSERT_TRUE(writeWholeFile(document, "a"));
  ASSERT_TRUE(writeWholeFile(other, "b"));
  std::string report = dir.path + "/report";
  int status =
      runChild("GnustepCommandLineChild.LaunchesWithoutTouchingTheCommandLine",
               {document, "--relay", relay, "--bench", "-NSOpen", other},
               {std::string(kChildVariable) + "=launch", "BRIMLET_GNUSTEP_TEST_REPORT=" + report}, 120);
  EXPECT_EQ(status, 0) << "the child failed, hung on a panel or crashed";
  EXPECT_EQ(readWholeFile(report), "no-modal\n");
}

// The check above can fail: GNUstep, given its arguments, opens the path.
TEST(GnustepCommandLine, ControlGnustepWithItsArgumentsOpensThePath) {
  ScratchDir dir;
  std::string document = dir.path + "/belge.txt";
  ASSERT_TRUE(writeWholeFile(document, "a"));
  std::string report = dir.path + "/report";
  int status =
      runChild("GnustepCommandLineChild.ControlWithGnustepsArgumentsBack", {document},
               {std::string(kChildVariable) + "=control", "BRIMLET_GNUSTEP_TEST_REPORT=" + report}, 120);
  EXPECT_EQ(status, 0);
  EXPECT_NE(readWholeFile(report).find("opened " + document), std::string::npos) << readWholeFile(report);
}
