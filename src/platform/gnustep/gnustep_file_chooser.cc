// The desktop's own file chooser for the Open and Save panels. -[NSSavePanel
// runModal] and -[NSOpenPanel runModal] ask the file-chooser portal first
// (desktop_portal.h), as a dialog of the panel's title parented to the
// program's window, with a text-files filter and, for saving, the panel's
// folder and name; the answer becomes the panel's URL (URLs, filename...)
// as if the panel had been run. Where no portal answers within a short time,
// or it cannot show a chooser, GNUstep's own panel runs as before. While the
// chooser is open the program's windows are redrawn but take no input, as
// under a modal panel.
//
// GNUstep's own panel takes a whole path typed into its name field, with
// "~" for the home folder: the path is resolved before the panel's OK
// handler sees it, which otherwise joined it to the folder shown ("~" was
// not expanded, and the Open panel refused a path that was not in the
// folder shown).
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gnustep/gnustep_hooks.h"
#include "platform/gnustep/interface_language.h"
#include "platform/system/desktop_portal.h"

#if !defined(__APPLE__)

namespace {

constexpr int kPortalTimeoutMs = 3000;
constexpr NSInteger kModalOk = 1, kModalCancel = 0;

IMP oldSaveRunModal, oldOpenRunModal;
IMP oldSaveUrl, oldSaveFilename, oldOpenUrl, oldOpenFilename, oldOpenUrls, oldOpenFilenames;
IMP oldSaveOk, oldOpenOk;

// The panel whose last run went through the portal and what it chose ("" for
// a cancelled chooser); nil when the last run was GNUstep's own.
id answeredPanel = nil;
std::string answeredPath;

std::string utf8(id string) {
  const char* text = string ? msgs<const char*>(string, "UTF8String") : nullptr;
  return text ? text : "";
}

bool turkish() {
  std::vector<std::string> languages =
      preferredLanguagesFromEnvironment([](const char* name) -> const char* { return getenv(name); });
  return !languages.empty() && languages[0].rfind("tr", 0) == 0;
}

// The X window of the window the chooser belongs to, as the portal names it.
std::string parentHandle() {
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id window = msgs(app, "keyWindow");
  if (!window) window = msgs(app, "mainWindow");
  if (!window) {
    id windows = msgs(app, "windows");
    NSUInteger count = msgs<NSUInteger>(windows, "count");
    for (NSUInteger i = 0; i < count && !window; ++i) {
      id candidate = msgs(windows, "objectAtIndex:", i);
      if (msgs<BOOL>(candidate, "isVisible") && msgs<BOOL>(candidate, "canBecomeMainWindow"))
        window = candidate;
    }
  }
  static auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  if (!window || !current) return "";
  NSInteger number = msgs<NSInteger>(window, "windowNumber");
  auto xid =
      reinterpret_cast<unsigned long>(msgs<void*>(current(), "windowDevice:", static_cast<int>(number)));
  if (!xid) return "";
  char handle[32];
  snprintf(handle, sizeof handle, "x11:%lx", xid);
  return handle;
}

// Runs the program's event loop for about 30 ms, as a modal session does:
// windows are drawn and timers run, but key and mouse events are dropped.
void pumpWhileChoosing(void*) {
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id until = msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.03);
  id mode = platformString("NSModalPanelRunLoopMode");
  id event = msgs(app, "nextEventMatchingMask:untilDate:inMode:dequeue:", ~NSUInteger{0}, until, mode,
                  static_cast<BOOL>(YES));
  if (!event) return;
  NSUInteger type = msgs<NSUInteger>(event, "type");
  bool input = (type >= 1 && type <= 12) || type == 22 || (type >= 25 && type <= 27);
  // A window's close button (an AppKit-defined event of subtype 3) waits too.
  bool closing = type == 13 && msgs<short>(event, "subtype") == 3;
  if (input || closing) return;
  msgs<void>(app, "sendEvent:", event);
}

// Runs the chooser for `panel`; true when the portal answered, with the
// modal response in `result`.
bool runThroughPortal(id panel, bool save, NSInteger* result) {
  PortalFileRequest request;
  request.save = save;
  request.parent = parentHandle();
  request.title = utf8(msgs(panel, "title"));
  bool tr = turkish();
  request.filterLabel = tr ? "Metin dosyaları" : "Text files";
  request.allLabel = tr ? "Tüm dosyalar" : "All files";
  if (save) {
    request.folder = utf8(msgs(panel, "directory"));
    request.name = utf8(msgs(panel, "nameFieldStringValue"));
  }
  std::string path;
  PortalAnswer answer = askPortalForFile(request, kPortalTimeoutMs, pumpWhileChoosing, nullptr, &path);
  if (answer == PortalAnswer::Unavailable) return false;
  if (answeredPanel != panel) {
    msgs(panel, "retain");
    msgs<void>(answeredPanel, "release");
    answeredPanel = panel;
  }
  answeredPath = answer == PortalAnswer::Chosen ? path : "";
  *result = answer == PortalAnswer::Chosen ? kModalOk : kModalCancel;
  return true;
}

NSInteger saveRunModal(id self, SEL op) {
  if (answeredPanel == self) answeredPath.clear();
  NSInteger result = kModalCancel;
  if (runThroughPortal(self, true, &result)) return result;
  if (answeredPanel == self) {
    msgs<void>(answeredPanel, "release");
    answeredPanel = nil;
  }
  return castFunction<NSInteger (*)(id, SEL)>(oldSaveRunModal)(self, op);
}

NSInteger openRunModal(id self, SEL op) {
  if (answeredPanel == self) answeredPath.clear();
  NSInteger result = kModalCancel;
  if (runThroughPortal(self, false, &result)) return result;
  if (answeredPanel == self) {
    msgs<void>(answeredPanel, "release");
    answeredPanel = nil;
  }
  return castFunction<NSInteger (*)(id, SEL)>(oldOpenRunModal)(self, op);
}

bool answered(id panel) { return panel && panel == answeredPanel; }
id answeredString() { return answeredPath.empty() ? nil : platformString(answeredPath.c_str()); }
id answeredUrl() {
  id path = answeredString();
  return path ? msgs(cls("NSURL"), "fileURLWithPath:", path) : nil;
}
id answeredArray(id item) {
  return item ? msgs(cls("NSArray"), "arrayWithObject:", item) : msgs(cls("NSArray"), "array");
}

#define ANSWERED_GETTER(name, old, value)                \
  id name(id self, SEL op) {                             \
    if (answered(self)) return value;                    \
    return castFunction<id (*)(id, SEL)>(old)(self, op); \
  }
ANSWERED_GETTER(saveUrl, oldSaveUrl, answeredUrl())
ANSWERED_GETTER(saveFilename, oldSaveFilename, answeredString())
ANSWERED_GETTER(openUrl, oldOpenUrl, answeredUrl())
ANSWERED_GETTER(openFilename, oldOpenFilename, answeredString())
ANSWERED_GETTER(openUrls, oldOpenUrls, answeredArray(answeredUrl()))
ANSWERED_GETTER(openFilenames, oldOpenFilenames, answeredArray(answeredString()))
#undef ANSWERED_GETTER

// The text of the panel's name field (GNUstep keeps it in the first cell of
// its form, the _form instance variable).
id nameField(id panel) {
  id* form = static_cast<id*>(instanceVariableAddress(panel, "_form"));
  return form && *form ? msgs(*form, "cellAtIndex:", NSInteger{0}) : nil;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "~" and "~/..." name $HOME, as in a shell (GNUstep takes the home folder
// from the password file), "~name/..." that user's home folder.
std::string expandTilde(const std::string& typed) {
  if (typed.empty() || typed[0] != '~') return typed;
  size_t slash = typed.find('/');
  std::string user = typed.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : typed.substr(slash);
  const char* home = nullptr;
  if (user.empty()) {
    home = getenv("HOME");
    if (!home || !*home) {
      struct passwd* entry = getpwuid(getuid());
      home = entry ? entry->pw_dir : nullptr;
    }
  } else if (struct passwd* entry = getpwnam(user.c_str())) {
    home = entry->pw_dir;
  }
  if (!home || !*home) return typed;
  return std::string(home) + rest;
}

id ivar(id panel, const char* name) {
  id* slot = static_cast<id*>(instanceVariableAddress(panel, name));
  return slot ? *slot : nil;
}

// A path typed into the name field, with "~" expanded: "" when the text is
// a plain name.
std::string typedPath(const std::string& typed) {
  if (typed.empty() || (typed[0] != '~' && typed[0] != '/')) return "";
  std::string path = expandTilde(typed);
  if (path.empty() || path[0] != '/') return "";
  return path;
}

// Before GNUstep's OK handler: a typed path is resolved. A folder is shown
// (the field emptied); for saving, the field gets the whole expanded path,
// which GNUstep's handler takes as it is; for opening, the file is selected
// in the browser, which is where GNUstep's handler takes it from. True when
// the handler should run.
bool takeTypedPath(id panel, bool save) {
  id cell = nameField(panel);
  std::string path = typedPath(utf8(msgs(cell, "stringValue")));
  if (path.empty()) return true;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (isDirectory(path)) {
    msgs<void>(panel, "setDirectory:", platformString(path.c_str()));
    msgs<void>(cell, "setStringValue:", platformString(""));
    return false;
  }
  if (save) {
    msgs<void>(cell, "setStringValue:", platformString(path.c_str()));
    return true;
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (!isDirectory(folder)) return true;
  msgs<void>(panel, "setDirectory:", platformString(folder.c_str()));
  msgs<void>(ivar(panel, "_browser"), "setPath:", platformString(path.c_str()));
  msgs<void>(cell, "setStringValue:", platformString(path.substr(slash + 1).c_str()));
  return true;
}

// GNUstep's panels follow the name field as it is typed: a path starting
// with "~" went to the password file's home folder and disabled OK. A typed
// path keeps OK enabled and shows a folder once it is typed with its "/".
bool followTypedPath(id panel, id notification) {
  id editor = msgs(msgs(notification, "userInfo"), "objectForKey:", platformString("NSFieldEditor"));
  std::string path = typedPath(utf8(msgs(editor, "string")));
  if (path.empty()) return false;
  if (path.size() > 1 && path.back() == '/' && isDirectory(path))
    msgs<void>(panel, "setDirectory:", platformString(path.c_str()));
  msgs<void>(ivar(panel, "_okButton"), "setEnabled:", static_cast<BOOL>(YES));
  return true;
}

IMP oldSaveTextDidChange, oldOpenTextDidChange;

void saveTextDidChange(id self, SEL op, id notification) {
  if (!followTypedPath(self, notification))
    castFunction<void (*)(id, SEL, id)>(oldSaveTextDidChange)(self, op, notification);
}
void openTextDidChange(id self, SEL op, id notification) {
  if (!followTypedPath(self, notification))
    castFunction<void (*)(id, SEL, id)>(oldOpenTextDidChange)(self, op, notification);
}

void saveOk(id self, SEL op, id sender) {
  if (takeTypedPath(self, true)) castFunction<void (*)(id, SEL, id)>(oldSaveOk)(self, op, sender);
}
void openOk(id self, SEL op, id sender) {
  if (takeTypedPath(self, false)) castFunction<void (*)(id, SEL, id)>(oldOpenOk)(self, op, sender);
}

}  // namespace

void installGnustepFileChooserAdditions() {
  oldSaveRunModal = replaceInstanceMethod("NSSavePanel", "runModal", toImp(saveRunModal), "q@:");
  oldOpenRunModal = replaceInstanceMethod("NSOpenPanel", "runModal", toImp(openRunModal), "q@:");
  oldSaveUrl = replaceInstanceMethod("NSSavePanel", "URL", toImp(saveUrl), "@@:");
  oldSaveFilename = replaceInstanceMethod("NSSavePanel", "filename", toImp(saveFilename), "@@:");
  oldOpenUrl = replaceInstanceMethod("NSOpenPanel", "URL", toImp(openUrl), "@@:");
  oldOpenFilename = replaceInstanceMethod("NSOpenPanel", "filename", toImp(openFilename), "@@:");
  oldOpenUrls = replaceInstanceMethod("NSOpenPanel", "URLs", toImp(openUrls), "@@:");
  oldOpenFilenames = replaceInstanceMethod("NSOpenPanel", "filenames", toImp(openFilenames), "@@:");
  oldSaveOk = replaceInstanceMethod("NSSavePanel", "ok:", toImp(saveOk), "v@:@");
  oldOpenOk = replaceInstanceMethod("NSOpenPanel", "ok:", toImp(openOk), "v@:@");
  oldSaveTextDidChange =
      replaceInstanceMethod("NSSavePanel", "controlTextDidChange:", toImp(saveTextDidChange), "v@:@");
  oldOpenTextDidChange =
      replaceInstanceMethod("NSOpenPanel", "controlTextDidChange:", toImp(openTextDidChange), "v@:@");
}

#endif
