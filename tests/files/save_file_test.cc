// Saving to real files in a temporary directory. Failures that need a
// privilege drop, a file-size limit or a system-call filter run in a forked
// child that reports back through a pipe, so the test process stays clean.
#include "files/save_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "file_fixture.h"
#include "files/load_file.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

// The process id is that of the caller, so a test that saves in a forked child has to build the
// name inside that child; the parent's name would differ. Tests that save in their own process can
// call it directly. Further names tried by a save add ".1", ".2" and so on to this one.
std::string temporaryNameOf(const std::string& path) {
  return path + ".brimlet-tmp-" + std::to_string(getpid());
}

// Limits files this process writes to `bytes`; writes past it then fail with EFBIG.
void limitFileSize(rlim_t bytes) {
  // The default action of SIGXFSZ ends the process, so without this line the child would die at
  // the limit instead of seeing write fail with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are set alike, and an unprivileged process cannot raise a hard limit
  // again. Call this in a child, or the rest of the test run stays limited. The limit concerns
  // regular files, so the child can still answer through its pipe.
  rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The two ways a child is made to get EPERM when it creates the temporary file: the
// immutable attribute on the directory (a real refusal by the file system, where it
// has the attribute) and a system-call filter on exclusive creation.
enum class Refusal { ImmutableDirectory, SeccompFilter };

const char* nameOf(Refusal refusal) {
  return refusal == Refusal::ImmutableDirectory ? "immutable directory" : "seccomp filter";
}

// Runs `scenario` in a child in which creating files in `dir` exclusively fails with EPERM
// by `refusal`; "<unavailable>" when this machine lacks the mechanism.
std::string runWithCreationRefused(Refusal refusal, const std::string& dir,
                                   const std::function<std::string()>& scenario) {
  // The attribute belongs to the directory on disk, so the parent sets it and the child meets it.
  // It refuses new and removed entries but leaves existing files in the directory writable, which
  // is what the in-place rewrite needs.
  if (refusal == Refusal::ImmutableDirectory) {
    if (!setImmutable(dir, true)) return "<unavailable>";
    std::string answer = runInChild(scenario);
    // Cleared before the answer is handed back, whatever the scenario reported; as long as the
    // attribute is set, nothing in the directory can be created, renamed or removed, by later
    // rounds or by any clean-up.
    setImmutable(dir, false);
    return answer;
  }
  return runInChild([&] {
    // Argument 2, counted from zero, is the flags word of openat. A seccomp filter cannot be taken
    // off again, hence the child. The literal is wrapped in std::string because both returns of
    // the lambda must deduce the same type.
    if (!failSystemCall(SYS_openat, EPERM, 2, O_CREAT | O_EXCL)) return std::string("<unavailable>");
    return scenario();
  });
}

// Written by the signal handler and read after the save: 0 means the handler did not run, 1 that
// the temporary file was there at the last signal, 2 that it was not.
volatile sig_atomic_t temporarySeen = 0;
// A plain array filled in before the handler is installed, so that the handler does not have to
// build a string: allocating memory inside a signal handler could deadlock or corrupt the heap.
char watchedTemporary[4096];

// Calls access and nothing else, since access is on the list of functions that may be called from
// a signal handler. When it returns, the interrupted write goes on to fail with EFBIG.
void onFileSizeExceeded(int) { temporarySeen = access(watchedTemporary, F_OK) == 0 ? 1 : 2; }

}  // namespace

using SaveFileTest = FilesTest;

// Each file starts with "old contents", so a save that skipped its work because there are no bytes
// to write would be noticed by the old text still being there.
TEST_F(SaveFileTest, EmptyDocumentWritesAnEmptyFileInEveryEncoding) {
  for (TextEncoding encoding : {Utf8, Windows1254, Latin1}) {
    std::string path = pathOf("empty-" + std::to_string(encoding));
    writeBytes(path, "old contents");
    makeDocument(path, "", encoding);
    ASSERT_TRUE(saveDocument(false));
    EXPECT_EQ(readBytes(path), "");
    EXPECT_FALSE(editor.modified);
  }
  EXPECT_TRUE(capturedAlerts().empty());
}

// Each row gives the UTF-8 text held in memory and the bytes expected on disk. In the second row
// U+0081 has no character in Windows-1254, yet it is expected as the byte 81 with no question
// asked, while U+011E and U+015F become D0 and FE.
TEST_F(SaveFileTest, WritesInTheDocumentsEncoding) {
  struct Case {
    TextEncoding encoding;
    std::string text;
    std::string bytes;
  } cases[] = {
      {Windows1254, "\xC4\xB1\xE2\x82\xAC", "\xFD\x80"},  // U+0131 U+20AC
      {Windows1254, "\xC4\x9E\xC5\x9F a\xC2\x81", "\xD0\xFE a\x81"},
      {Latin1, "caf\xC3\xA9", "caf\xE9"},
      {Utf8, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    std::string path = pathOf("encoded.txt");
    makeDocument(path, c.text, c.encoding);
    ASSERT_TRUE(saveDocument(false));
    EXPECT_EQ(readBytes(path), c.bytes);
    EXPECT_EQ(editor.encoding, c.encoding);
  }
  EXPECT_TRUE(capturedAlerts().empty());
}

TEST_F(SaveFileTest, Utf8TextIsWrittenFromBothSidesOfTheGap) {
  std::string path = pathOf("gap.txt");
  makeDocument(path, "hello world\nsecond line", Utf8);
  moveGap(5);
  insertBytes(5, reinterpret_cast<const uint8_t*>(","), 1);
  // These two checks keep the test meaningful: with the gap at either end the text would be one
  // piece, and a save that forgot the second piece or swapped the two could pass unnoticed.
  ASSERT_GT(editor.gapStart, 0u);
  ASSERT_LT(editor.gapStart, textLength());
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(readBytes(path), "hello, world\nsecond line");
}

// The encoding found at load time must be the one used at save time, or the bytes would change.
// All values from 1 to 255 together are expected to load as Latin-1, and a lone 80 as
// Windows-1254, where it is the euro sign.
TEST_F(SaveFileTest, LoadedSingleByteFilesSaveBackByteForByte) {
  std::string all;
  for (int b = 1; b < 256; b++) all.push_back(static_cast<char>(b));
  std::string without81 = all;
  without81.erase(without81.find('\x81'), 1);
  // The bytes stand in ascending order, so one erase of length 4 starting at 8D takes its three
  // neighbours too. This relies on the loop above having pushed them in sequence.
  without81.erase(without81.find('\x8D'), 4);  // 8D 8E 8F 90
  without81.erase(without81.find('\x9D'), 1);
  struct Case {
    std::string bytes;
    TextEncoding expected;
  } cases[] = {{all, Latin1}, {without81, Windows1254}, {"\x80 euro", Windows1254}};
  for (const Case& c : cases) {
    std::string path = pathOf("roundtrip.txt");
    writeBytes(path, c.bytes);
    ASSERT_TRUE(loadFile(path.c_str()));
    ASSERT_EQ(editor.encoding, c.expected);
    ASSERT_TRUE(saveDocument(false));
    EXPECT_EQ(readBytes(path), c.bytes);
  }
  EXPECT_TRUE(capturedAlerts().empty());
}

// U+00F0 and U+00DD lie below U+0100 and still do not fit Windows-1254, because that code page
// uses F0 and DD for the Turkish g with breve and capital dotted I. In the "x" row the misfit
// comes second, so checking the first character alone would not do.
TEST_F(SaveFileTest, UnrepresentableTextAsksAndCancelWritesNothing) {
  struct Case {
    TextEncoding encoding;
    std::string text;
    bool turkish;
    const char* message;
    const char* informative;
    std::vector<std::string> buttons;
  } cases[] = {
      {Windows1254,
       "\xC3\xB0",
       false,
       "This content cannot be saved as Windows-1254.",
       "Save as UTF-8?",
       {"Save as UTF-8", "Cancel"}},
      {Windows1254,
       "x\xCE\xA9",
       false,
       "This content cannot be saved as Windows-1254.",
       "Save as UTF-8?",
       {"Save as UTF-8", "Cancel"}},
      {Latin1,
       "\xE2\x82\xAC",
       false,
       "This content cannot be saved as Latin-1.",
       "Save as UTF-8?",
       {"Save as UTF-8", "Cancel"}},
      {Latin1,
       "\xE2\x82\xAC",
       true,
       "Bu içerik Latin-1 ile kaydedilemiyor.",
       "UTF-8 olarak kaydedilsin mi?",
       {"UTF-8 Olarak Kaydet", "Vazgeç"}},
      {Windows1254,
       "\xC3\x9D",
       true,
       "Bu içerik Windows-1254 ile kaydedilemiyor.",
       "UTF-8 olarak kaydedilsin mi?",
       {"UTF-8 Olarak Kaydet", "Vazgeç"}},
  };
  for (const Case& c : cases) {
    // Without the reset the alerts of earlier rows would add up and the check for exactly one
    // alert would fail from the second row on.
    resetAlertCapture();
    editor.turkish = c.turkish;
    std::string path = pathOf("ask.txt");
    writeBytes(path, "original");
    makeDocument(path, c.text, c.encoding);
    // Set to true so that the check for false after the save shows something: a save that is
    // cancelled must still end the run of typing that undo would join together.
    editor.undoCoalescing = true;
    // Answers count from 1000 in the order of the buttons, so 1001 picks the second one, "Cancel",
    // as listed in the rows above.
    scriptAlertAnswers({1001});
    EXPECT_FALSE(saveDocument(false));
    ASSERT_EQ(capturedAlerts().size(), 1u) << c.message;
    EXPECT_EQ(capturedAlerts()[0].message, c.message);
    EXPECT_EQ(capturedAlerts()[0].informative, c.informative);
    EXPECT_EQ(capturedAlerts()[0].buttons, c.buttons);
    EXPECT_EQ(readBytes(path), "original");
    EXPECT_TRUE(editor.modified);
    EXPECT_EQ(editor.encoding, c.encoding);
    EXPECT_FALSE(editor.undoCoalescing);
    // The listing shows that a cancelled save leaves no temporary file next to the document
    // either.
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"ask.txt"}));
  }
}

// Latin-1 holds U+0000 to U+00FF and nothing above: the Turkish letters and the rest of
// Latin Extended-A (U+0100 to U+017F) must bring up the question, not be cut to a byte.
TEST_F(SaveFileTest, LatinOneFileThatGainsALetterAboveFFAsksInsteadOfWritingAWrongByte) {
  // Cutting a letter to its low byte would write a plausible but wrong character: U+015F would
  // become 5F, an underscore, and U+0131 would become 31, the digit 1. The rows sit on both sides
  // of the border, U+00FF and U+0100, to catch a comparison that is off by one.
  struct Case {
    const char* added;
    bool asks;
    std::string written;  // after "Cancel" when it asks
  } cases[] = {
      {"\xC5\x9F", true, ""},       // U+015F s with cedilla
      {"\xC4\x9F", true, ""},       // U+011F g with breve
      {"\xC4\xB1", true, ""},       // U+0131 dotless i
      {"\xC4\x80", true, ""},       // U+0100, the first above Latin-1
      {"\xC5\xBF", true, ""},       // U+017F long s
      {"\xC3\xBF", false, "\xFF"},  // U+00FF, the last of Latin-1
      {"\xC2\x80", false, "\x80"},  // U+0080
  };
  const std::string original = "caf\xE9 \x81\n";  // 0x81 makes it Latin-1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    resetAlertCapture();
    std::string path = pathOf("latin1.txt");
    writeBytes(path, original);
    ASSERT_TRUE(loadFile(path.c_str()));
    ASSERT_EQ(editor.encoding, Latin1);
    insertBytes(textLength(), reinterpret_cast<const uint8_t*>(c.added), strlen(c.added));
    editor.modified = true;
    // Two answers are queued because a row that asks is saved twice below: the first save is
    // cancelled, the second accepts UTF-8. Rows that do not ask use neither.
    scriptAlertAnswers({kAlertSecondButton, kAlertFirstButton});
    if (!c.asks) {
      EXPECT_TRUE(saveDocument(false));
      EXPECT_TRUE(capturedAlerts().empty());
      EXPECT_EQ(readBytes(path), original + c.written);
      continue;
    }
    // Cancelling must leave both the file and the encoding alone; if the encoding had already
    // moved to UTF-8 here, the next save would go through without its question.
    EXPECT_FALSE(saveDocument(false));
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, "This content cannot be saved as Latin-1.");
    EXPECT_EQ(capturedAlerts()[0].informative, "Save as UTF-8?");
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(editor.encoding, Latin1);
    // "Save as UTF-8" writes the whole text as UTF-8.
    EXPECT_TRUE(saveDocument(false));
    // The old characters are converted along with the new one: the byte E9 turns into C3 A9 and 81
    // into C2 81. Appending UTF-8 bytes to the old single-byte text would give a file in two
    // encodings.
    EXPECT_EQ(readBytes(path), std::string("caf\xC3\xA9 \xC2\x81\n") + c.added);
    EXPECT_EQ(editor.encoding, Utf8);
  }
}

TEST_F(SaveFileTest, SaveAsUtf8AnswerWritesUtf8AndLaterSavesDoNotAsk) {
  std::string path = pathOf("switch.txt");
  makeDocument(path, "\xCE\xA9 omega", Windows1254);
  scriptAlertAnswers({1000});
  ASSERT_TRUE(saveDocument(false));
  // The capture is not reset in this test, so the same count of 1 after the second save means that
  // the second save asked nothing.
  EXPECT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(readBytes(path), "\xCE\xA9 omega");
  EXPECT_EQ(editor.encoding, Utf8);
  EXPECT_FALSE(editor.modified);

  // The omega is still in the text, so a document that had gone back to Windows-1254 would have to
  // ask again at the next save, although the euro sign added here would fit.
  insertBytes(0, reinterpret_cast<const uint8_t*>("\xE2\x82\xAC"), 3);
  editor.modified = true;
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(readBytes(path), "\xE2\x82\xAC\xCE\xA9 omega");
}

TEST_F(SaveFileTest, ExistingFileKeepsItsMode) {
  // A save that replaces the file by a new one has to carry the mode over, since the new file does
  // not inherit it. The last value includes the set-group-ID bit, so the comparison covers more
  // than the nine permission bits.
  for (mode_t mode : {0600, 0640, 0755, 0444, 02750}) {
    std::string path = pathOf("mode.txt");
    unlink(path.c_str());  // the 0444 one of the last round cannot be opened again by an ordinary user
    writeBytes(path, "before");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    makeDocument(path, "after", Utf8);
    ASSERT_TRUE(saveDocument(false));
    EXPECT_EQ(readBytes(path), "after");
    EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
  }
}

TEST_F(SaveFileTest, NewFileGets0666LessTheCreationMask) {
  for (mode_t mask : {022, 077, 0, 027, 002}) {
    std::string path = pathOf("new-" + std::to_string(mask));
    makeDocument(path, "new", Utf8);
    mode_t former = umask(mask);
    bool saved = saveDocument(false);
    // The mask belongs to the whole process, so it is put back before the assertion: a failing
    // ASSERT returns from the test at once and would leave the changed mask to the tests that
    // follow.
    umask(former);
    ASSERT_TRUE(saved);
    // For the mask 027 this is 0666 & ~027 = 0640, and for 0 it is the full 0666. A temporary file
    // created with a private mode must therefore be opened up to this value, not keep its own.
    EXPECT_EQ(modeOf(path), 0666 & ~mask) << std::oct << mask;
  }
}

// Linux clears the set-group-ID bit of a group-executable file when a process without
// CAP_FSETID writes it; the mode used to be given to the temporary file before its data
// was written, so the owner's own save lost the bit (root keeps it, hence the child).
TEST_F(SaveFileTest, SetGroupIdBitSurvivesASaveByItsUnprivilegedOwner) {
  std::string scratch = ordinaryUserDirectory("scratch");
  std::string path = scratch + "/tool.sh";
  writeBytes(path, "echo old\n");
  // The file must belong to whoever does the saving. Run as root, the child becomes nobody, so the
  // file is given to nobody; otherwise the child is the present user, and the chown below changes
  // nothing.
  uid_t owner = geteuid() == 0 ? kNobodyId : geteuid();
  gid_t group = geteuid() == 0 ? kNobodyId : getegid();
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  // Must follow the chown: Linux clears the set-group-ID bit of a group-executable file when its
  // owner or group changes, so in the other order the bit would be gone before the save.
  ASSERT_EQ(chmod(path.c_str(), 02750), 0);
  std::string answer = runAsOrdinaryUser([&] {
    makeDocument(path, "echo new\n", Utf8);
    return describeSave(saveDocument(false));
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(readBytes(path), "echo new\n");
  EXPECT_EQ(modeOf(path), 02750u) << std::oct << modeOf(path);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Owner and group are checked as well as the mode, because a file put in place of the old one
  // has an inode of its own that takes its owner from the saving process.
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(listDirectory(scratch), std::vector<std::string>({"tool.sh"}));
}

TEST_F(SaveFileTest, NoTemporaryFileIsLeftAfterSuccess) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "old");
  makeDocument(path, std::string(1 << 20, 'z'), Utf8);
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
  EXPECT_EQ(readBytes(path).size(), 1u << 20);
}

// The write is stopped part-way by a file-size limit; the signal that announces it
// arrives while the write is in progress, and the handler looks for the temporary file.
TEST_F(SaveFileTest, TemporaryFileExistsDuringTheWriteAndIsGoneAfterAFailure) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "the former contents");
  std::string answer = runInChild([&] {
    // Filled inside the child, so that the name carries the child's process id, and before the
    // handler is installed, since the handler reads it.
    snprintf(watchedTemporary, sizeof watchedTemporary, "%s", temporaryNameOf(path).c_str());
    struct sigaction action = {};
    action.sa_handler = onFileSizeExceeded;
    sigaction(SIGXFSZ, &action, nullptr);
    // The document has 100000 bytes and the limit is 4096, so the write gets partly through before
    // the signal comes. Here the signal is handled rather than ignored, as the handler is the one
    // that looks for the file.
    rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    makeDocument(path, std::string(100000, 'n'), Utf8);
    bool saved = saveDocument(false);
    std::string result = describeSave(saved);
    result += temporarySeen == 1 ? "|seen during write" : "|not seen during write";
    result += access(watchedTemporary, F_OK) == 0 ? "|left behind" : "|removed";
    return result;
  });
  EXPECT_EQ(answer,
            std::string("failed|Could not save file.|") + strerror(EFBIG) + "|seen during write|removed");
  EXPECT_EQ(readBytes(path), "the former contents");
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
}

TEST_F(SaveFileTest, FullDiskLeavesTheTargetByteForByteIntact) {
  std::string path = pathOf("doc.txt");
  std::string former;
  for (int i = 0; i < 3000; i++) former.push_back(static_cast<char>('a' + i % 26));
  writeBytes(path, former);
  // An unchanged inode together with unchanged bytes shows that the target was not swapped for
  // another file at any point of the failed save.
  ino_t inode = inodeOf(path);
  std::string answer = runInChild([&] {
    limitFileSize(8192);
    editor.turkish = true;
    makeDocument(path, std::string(50000, 'x'), Utf8);
    std::string result = describeSave(saveDocument(false));
    // The flag is read in the child and sent back in the answer, because the child works on its
    // own copy of the editor state and the parent's copy does not change.
    return result + (editor.modified ? "|modified" : "|clear");
  });
  EXPECT_EQ(answer, std::string("failed|Dosya kaydedilemedi.|") + strerror(EFBIG) + "|modified");
  EXPECT_EQ(readBytes(path), former);
  EXPECT_EQ(inodeOf(path), inode);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
}

TEST_F(SaveFileTest, NullPieceFailsWithEinvalAndRemovesTheTemporaryFile) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "kept");
  // writeFileAtomically takes no path; it writes to the path of the document, so that has to be
  // set first.
  setDocumentPath(path);
  // The first piece is valid and the second is null with a length of 5, so the failure may come
  // after bytes have been written. The clean-up that follows must also leave EINVAL in errno for
  // the caller.
  const uint8_t* pieces[2] = {reinterpret_cast<const uint8_t*>("abc"), nullptr};
  uint64_t lengths[2] = {3, 5};
  errno = 0;
  EXPECT_FALSE(writeFileAtomically(pieces, lengths, 2));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(readBytes(path), "kept");
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
  // A null pointer with no length writes nothing and is fine.
  uint64_t fine[2] = {3, 0};
  EXPECT_TRUE(writeFileAtomically(pieces, fine, 2));
  EXPECT_EQ(readBytes(path), "abc");
}

// The temporary name is fixed per process id and was given up on when taken, so a file
// left by a killed save, or planted by another user, made every save fail with EEXIST.
TEST_F(SaveFileTest, LeftoverTemporaryNameDoesNotBlockSaving) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "kept");
  std::string elsewhere = pathOf("elsewhere.txt");
  writeBytes(elsewhere, "not to be touched");
  std::string planted = temporaryNameOf(path);
  // With both the plain name and ".1" taken, the save has to step past two names. The second is a
  // symbolic link to a real file, so opening it for writing without exclusive creation would
  // overwrite elsewhere.txt.
  std::string plantedLink = planted + ".1";
  writeBytes(planted, "someone else's");
  ASSERT_EQ(symlink(elsewhere.c_str(), plantedLink.c_str()), 0);
  struct stat linkBefore;
  // lstat looks at the link itself; stat would follow it and report the inode of elsewhere.txt.
  ASSERT_EQ(lstat(plantedLink.c_str(), &linkBefore), 0);
  ino_t plantedInode = inodeOf(planted);

  makeDocument(path, "new", Utf8);
  EXPECT_TRUE(saveDocument(false));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(path), "new");
  EXPECT_FALSE(editor.modified);

  EXPECT_EQ(readBytes(planted), "someone else's");
  EXPECT_EQ(inodeOf(planted), plantedInode);
  struct stat linkAfter;
  ASSERT_EQ(lstat(plantedLink.c_str(), &linkAfter), 0);
  EXPECT_TRUE(S_ISLNK(linkAfter.st_mode));
  EXPECT_EQ(linkAfter.st_ino, linkBefore.st_ino);
  // readlink does not add a terminating zero, so the array starts zeroed and the call is given one
  // byte less than its size.
  char pointsTo[4096] = {};
  ASSERT_GT(readlink(plantedLink.c_str(), pointsTo, sizeof pointsTo - 1), 0);
  EXPECT_EQ(std::string(pointsTo), elsewhere);
  EXPECT_EQ(readBytes(elsewhere), "not to be touched");
  std::string base = "doc.txt.brimlet-tmp-" + std::to_string(getpid());
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt", base, base + ".1", "elsewhere.txt"}));
}

TEST_F(SaveFileTest, LeftoverDanglingLinkUnderTheTemporaryNameIsNotFollowed) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "kept");
  std::string nowhere = pathOf("would-be-created.txt");
  // The link points to a file that does not exist. A plain O_CREAT open would follow it and create
  // that file, whereas O_EXCL treats the link itself as an existing name and refuses it.
  ASSERT_EQ(symlink(nowhere.c_str(), temporaryNameOf(path).c_str()), 0);
  makeDocument(path, "new", Utf8);
  EXPECT_TRUE(saveDocument(false));
  EXPECT_EQ(readBytes(path), "new");
  EXPECT_EQ(readBytes(nowhere), "<missing>");
  std::string base = "doc.txt.brimlet-tmp-" + std::to_string(getpid());
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt", base}));
}

// The tries are bounded: with every name taken the save fails with EEXIST and
// leaves all of them as they were.
TEST_F(SaveFileTest, EveryTemporaryNameTakenFailsWithEexistAndRemovesNothing) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "kept");
  std::vector<std::string> expected = {"doc.txt"};
  std::string base = temporaryNameOf(path);
  // The names taken are the plain one and ".1" to ".99", 100 in all. If the save is changed to try
  // more names, this loop must grow with it, or the save will find a free one and succeed.
  for (int i = 0; i < 100; i++) {
    std::string name = i == 0 ? base : base + "." + std::to_string(i);
    writeBytes(name, "taken " + std::to_string(i));
    expected.push_back(name.substr(dir.size() + 1));
  }
  // Names are made in number order but compared with a listing in byte order, where ".10" comes
  // before ".2".
  std::sort(expected.begin(), expected.end());
  makeDocument(path, "new", Utf8);
  EXPECT_FALSE(saveDocument(false));
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message, "Could not save file.");
  EXPECT_EQ(capturedAlerts()[0].informative, strerror(EEXIST));
  EXPECT_EQ(readBytes(path), "kept");
  EXPECT_EQ(readBytes(base + ".7"), "taken 7");
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(listDirectory(dir), expected);
}

TEST_F(SaveFileTest, EpermOnTheTemporaryFileFallsBackToTheInPlaceRewrite) {
  // Either mechanism may be missing on a machine. Counting the rounds that ran lets the test pass
  // with one of them and report itself skipped, rather than passed, with neither.
  int ran = 0;
  for (Refusal refusal : {Refusal::ImmutableDirectory, Refusal::SeccompFilter}) {
    std::string path = pathOf("doc.txt");
    writeBytes(path, "a longer former content that must not survive");
    chmod(path.c_str(), 0640);
    // The same inode afterwards tells the in-place rewrite from a replacement by rename, which
    // would bring a new one.
    ino_t inode = inodeOf(path);
    std::string answer = runWithCreationRefused(refusal, dir, [&] {
      makeDocument(path, "short new text", Utf8);
      return describeSave(saveDocument(false));
    });
    if (answer == "<unavailable>") {
      std::cout << "[ no " << nameOf(refusal) << " here ]\n";
      continue;
    }
    ran++;
    EXPECT_EQ(answer, "saved") << nameOf(refusal);
    EXPECT_EQ(readBytes(path), "short new text") << nameOf(refusal);
    EXPECT_EQ(inodeOf(path), inode) << nameOf(refusal);
    EXPECT_EQ(modeOf(path), 0640u) << nameOf(refusal);
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"})) << nameOf(refusal);
  }
  if (ran == 0) GTEST_SKIP() << "neither the immutable attribute nor seccomp filters are available";
}

// The in-place rewrite used to truncate the target before writing, so a write that
// failed part-way (a full disk) destroyed the former contents.
TEST_F(SaveFileTest, InPlaceRewriteFailingPartWayKeepsTheFormerContents) {
  int ran = 0;
  for (Refusal refusal : {Refusal::ImmutableDirectory, Refusal::SeccompFilter}) {
    std::string path = pathOf("doc.txt");
    std::string former;
    for (int i = 0; i < 1500; i++) former.push_back(static_cast<char>('A' + i % 23));
    writeBytes(path, former);
    std::string answer = runWithCreationRefused(refusal, dir, [&] {
      // The former 1500 bytes lie under the limit and the new 20000 above it, so new text can fail
      // while the old can be put back. A rewrite stopped at 4096 bytes must also shorten the file
      // again, or 2596 bytes of new text would follow the old.
      limitFileSize(4096);
      makeDocument(path, std::string(20000, 'b'), Utf8);
      return describeSave(saveDocument(false));
    });
    if (answer == "<unavailable>") continue;
    ran++;
    EXPECT_EQ(answer, std::string("failed|Could not save file.|") + strerror(EFBIG)) << nameOf(refusal);
    EXPECT_EQ(readBytes(path), former) << nameOf(refusal);
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"})) << nameOf(refusal);
  }
  if (ran == 0) GTEST_SKIP() << "neither the immutable attribute nor seccomp filters are available";
}

// The file shrinks from 10000 bytes to 7: the dotless i takes two bytes in memory and one on disk,
// followed by " short". Cutting the file to the UTF-8 length would leave one old byte at the end.
TEST_F(SaveFileTest, InPlaceRewriteOfALongerFileLeavesExactlyTheNewText) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, std::string(10000, 'o'));
  std::string answer = runWithCreationRefused(Refusal::SeccompFilter, dir, [&] {
    makeDocument(path, "\xC4\xB1 short", Windows1254);
    return describeSave(saveDocument(false));
  });
  if (answer == "<unavailable>") GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(readBytes(path), "\xFD short");
}

TEST_F(SaveFileTest, InPlaceRewriteCreatesAMissingFile) {
  // Only the seccomp route can refuse the temporary file yet allow creating the target.
  std::string path = pathOf("fresh.txt");
  std::string answer = runInChild([&] {
    // The filter matches exclusive creation, so the temporary file is refused while an open of the
    // target with O_CREAT alone still goes through.
    if (!failSystemCall(SYS_openat, EPERM, 2, O_CREAT | O_EXCL)) return std::string("<no seccomp>");
    makeDocument(path, "created in place", Windows1254);
    return describeSave(saveDocument(false));
  });
  if (answer == "<no seccomp>") GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(readBytes(path), "created in place");
}

// Only EPERM used to fall back to the in-place rewrite; the EACCES of a directory the
// user may not write made a file the user may write impossible to save.
TEST_F(SaveFileTest, WritableFileInADirectoryTheUserCannotWriteIsRewrittenInPlace) {
  std::string sub = pathOf("locked");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string path = sub + "/doc.txt";
  writeBytes(path, "a writable file, longer than what replaces it");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  // Comes after the file has been written, since an ordinary user running the test could not
  // create it in a closed directory.
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);  // no user but root may create entries here
  ino_t inode = inodeOf(path);
  std::string answer = runAsOrdinaryUser([&] {
    makeDocument(path, "the user's text", Utf8);
    std::string result = describeSave(saveDocument(false));
    return result + (editor.modified ? "|modified" : "|clear");
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(answer, "saved|clear");
  EXPECT_EQ(readBytes(path), "the user's text");
  EXPECT_EQ(inodeOf(path), inode);
  EXPECT_EQ(modeOf(path), 0666u);
  EXPECT_EQ(listDirectory(sub), std::vector<std::string>({"doc.txt"}));
}

// Where neither a temporary file nor the target may be written, the system's EACCES is shown.
TEST_F(SaveFileTest, EaccesFailsWithTheSystemsText) {
  std::string sub = pathOf("locked");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string path = sub + "/doc.txt";
  writeBytes(path, "a read-only file");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  std::string fresh = sub + "/new.txt";
  std::string answer = runAsOrdinaryUser([&] {
    makeDocument(path, "the user's text", Utf8);
    std::string result = describeSave(saveDocument(false));
    // Clears the alerts of the first save, so that the second description holds its own messages
    // alone.
    resetAlertCapture();
    makeDocument(fresh, "a new file", Utf8);
    return result + "|" + describeSave(saveDocument(false));
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  // The read-only file is asked about first (and answered with Save Anyway).
  std::string failed = std::string("failed|Could not save file.|") + strerror(EACCES);
  std::string asked =
      "failed|The file is read-only.|Its permissions do not allow changes. Save it anyway?|Could not save "
      "file.|" +
      std::string(strerror(EACCES));
  // The new file does not exist yet, so it has no permissions to ask about, and its part of the
  // answer holds the failure alone.
  EXPECT_EQ(answer, asked + "|" + failed);
  EXPECT_EQ(readBytes(path), "a read-only file");
  EXPECT_EQ(listDirectory(sub), std::vector<std::string>({"doc.txt"}));
}

TEST_F(SaveFileTest, FailedSyncFailsTheSaveAndRemovesTheTemporaryFile) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "durable former");
  std::string answer = runInChild([&] {
    // No argument is given to match on, so the filter fails fsync whatever file it is called for.
    // Data whose sync failed may not be on disk, and so must not take the place of the former
    // file.
    if (!failSystemCall(SYS_fsync, EIO)) return std::string("<no seccomp>");
    makeDocument(path, "never synced", Utf8);
    return describeSave(saveDocument(false));
  });
  if (answer == "<no seccomp>") GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(answer, std::string("failed|Could not save file.|") + strerror(EIO));
  EXPECT_EQ(readBytes(path), "durable former");
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
}

TEST_F(SaveFileTest, UntitledDocumentAsksForAPathAndCancelChangesNothing) {
  setDocumentText("untitled text");
  editor.modified = true;
  editor.undoCoalescing = true;
  // A usable path is scripted along with the answer 0, so a save that took the path without
  // looking at the answer would be caught by the checks below.
  scriptSavePanel(0, pathOf("never.txt"));
  EXPECT_FALSE(saveDocument(false));
  EXPECT_EQ(savePanelRuns(), 1);
  EXPECT_FALSE(editor.hasPath);
  EXPECT_STREQ(editor.path, "");
  EXPECT_TRUE(editor.modified);
  EXPECT_FALSE(editor.undoCoalescing);
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_TRUE(listDirectory(dir).empty());

  // An accepted panel with an empty path counts as a cancel: the save returns false, shows no
  // alert and leaves the document untitled.
  scriptSavePanel(1, "");  // a panel without a usable path
  EXPECT_FALSE(saveDocument(false));
  EXPECT_FALSE(editor.hasPath);
  EXPECT_TRUE(capturedAlerts().empty());

  scriptSavePanel(1, pathOf("chosen.txt"));
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(editor.path, pathOf("chosen.txt"));
  EXPECT_TRUE(editor.hasPath);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(readBytes(pathOf("chosen.txt")), "untitled text");
}

TEST_F(SaveFileTest, SaveAsToANewPathThatFailsKeepsTheNewPath) {
  std::string old = pathOf("old.txt");
  writeBytes(old, "old file");
  makeDocument(old, "document text", Utf8);
  // The directory "later" does not exist yet, so the save fails with ENOENT after the panel has
  // already supplied the path.
  std::string fresh = pathOf("later/new.txt");
  scriptSavePanel(1, fresh);
  EXPECT_FALSE(saveDocument(true));
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].informative, strerror(ENOENT));
  EXPECT_EQ(editor.path, fresh);
  EXPECT_TRUE(editor.hasPath);
  EXPECT_TRUE(editor.modified);

  ASSERT_EQ(mkdir(pathOf("later").c_str(), 0755), 0);
  ASSERT_TRUE(saveDocument(false));
  // Still one panel run: the second save uses the path kept from the failed one instead of asking
  // again.
  EXPECT_EQ(savePanelRuns(), 1);
  EXPECT_EQ(readBytes(fresh), "document text");
  EXPECT_EQ(readBytes(old), "old file");
}

TEST_F(SaveFileTest, SaveAsWithAPathAskedAgainWhenRequested) {
  std::string old = pathOf("old.txt");
  makeDocument(old, "text", Latin1);
  scriptSavePanel(0, "");
  EXPECT_FALSE(saveDocument(true));
  EXPECT_EQ(savePanelRuns(), 1);
  EXPECT_EQ(editor.path, old);
  // makeDocument sets up the document in memory without creating its file, so "<missing>" shows
  // that the cancelled Save As did not fall back to writing the old path.
  EXPECT_EQ(readBytes(old), "<missing>");
}

TEST_F(SaveFileTest, TemporaryNameThatDoesNotFitFailsWithEnametoolong) {
  // The path has 4081 characters and ".brimlet-tmp-" adds 13, which makes 4094 before the process
  // id. An id of two digits or more goes past the 4096 bytes, terminator included, that Linux
  // accepts for a path, though the path alone would fit.
  std::string path = "/" + std::string(4080, 'p');
  makeDocument(path, "x", Utf8);
  EXPECT_FALSE(saveDocument(false));
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].informative, strerror(ENAMETOOLONG));
}
