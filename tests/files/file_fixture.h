// Shared helpers of the file tests: a fresh editor state per test, a
// temporary directory on disk, whole-file reads and writes, and scenarios
// run in a forked child that reports back through a pipe (for privilege
// drops, resource limits and system-call filters that must not touch the
// test process).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/editor_state.h"
#include "support/alert_capture.h"

// Fresh editor state, alert capture reset, English interface; a temporary directory, and
// a state folder of the test's own ($XDG_STATE_HOME points into a second one).
class FilesTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Absolute path of `name` inside the test's directory.
  std::string pathOf(const std::string& name) const { return dir + "/" + name; }
  // A new directory `name` in the test's directory, owned by the user runAsOrdinaryUser runs as.
  std::string ordinaryUserDirectory(const std::string& name) const;
  // The names in the program's state folder ($XDG_STATE_HOME/brimlet), sorted.
  std::vector<std::string> stateFiles() const;
  std::string dir;
  std::string stateHome;

 private:
  std::string formerStateHome;
  bool hadStateHome = false;
};

// Writes `bytes` to `path` (mode 0644 before umask); fails the test on error.
void writeBytes(const std::string& path, const std::string& bytes);
// The whole file at `path`; "<missing>" when it cannot be read.
std::string readBytes(const std::string& path);
// The document's text as bytes.
std::string documentText();
// loadFile, then, when the file loads in the background, the wait for its end
// (finishLoad): true when the document then holds the whole file.
bool loadFileAndWait(const std::string& path);
// Replaces the document's text (the text store only).
void setDocumentText(const std::string& bytes);
// Sets the document's path and has-path flag; no file there is remembered as loaded or saved.
void setDocumentPath(const std::string& path);
// A document as if loaded from `path` in `encoding` and then edited (modified flag set).
void makeDocument(const std::string& path, const std::string& text, TextEncoding encoding);
// What one saveDocument call did, as text: "saved" or "failed", then "|message|informative" of
// each alert since the last reset, or "|errno <text>" for a failure without an alert.
std::string describeSave(bool saved);
// Permission bits of the file `path` names (links followed); 0xFFFF when it cannot be examined.
mode_t modeOf(const std::string& path);
// Inode of `path` itself (a link is not followed); 0 when it cannot be examined.
ino_t inodeOf(const std::string& path);
// The names in `dir`, sorted, without . and ..
std::vector<std::string> listDirectory(const std::string& dir);

// Runs `scenario` in a forked child and returns what it returned; "<timeout>" when the
// child gave no answer within `seconds` (it is then killed), "<crashed>" when it died.
std::string runInChild(const std::function<std::string()>& scenario, int seconds = 30);

// In a child: gives up root for the user and group 65534 (nobody, nogroup) and every
// supplementary group, so that permissions apply as to an ordinary user. False when
// the switch fails.
bool dropToNobody();
// As dropToNobody, keeping `group` as the one supplementary group.
bool dropToNobodyKeepingGroup(unsigned group);
// The user and group id dropToNobody switches to.
inline constexpr unsigned kNobodyId = 65534;

// Runs `scenario` in a forked child as an ordinary user: as nobody when the tests run as
// root (CI does), else as the user running them. "<cannot drop privileges>" when the
// switch fails; otherwise as runInChild.
std::string runAsOrdinaryUser(const std::function<std::string()>& scenario, int seconds = 30);

// In a child: makes every system call `number` fail with `error`; when `argument` >= 0, only
// calls whose argument of that index has all bits of `mask` set. False when unavailable.
bool failSystemCall(long number, int error, int argument = -1, unsigned mask = 0);

// In a child: the system call `number` ends the process with SIGSYS, as a kill at that
// moment would. False when unavailable.
bool dieOnSystemCall(long number);

// Sets or clears the immutable attribute of `path`; false when the file system refuses.
bool setImmutable(const std::string& path, bool on);
