// The recovery journal end to end in one process: edits of the real text
// store written by the real writer thread into a private state folder, the
// process's end simulated by closing the journal unremoved (its lock goes as
// a killed process's would), then a load of the file (or a start with no
// file) finds it, asks, and recovers. Each scenario runs in a forked child
// with a state folder of its own, so that every child starts a fresh writer.
#include "files/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "files/journal_format.h"
#include "files/journal_recovery.h"
#include "files/journal_writer.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "search/find.h"
#include "shell/alerts.h"
#include "shell/document_commands.h"
#include "shell/journal_offer.h"
#include "support/alert_capture.h"
#include "sync_watch.h"
#include "text/gap_buffer.h"

namespace {

// The fixture gives parent and child the same state paths under the test's own directory, so the
// parent can plant journals before a child starts and list or unlink them after it ended. A
// scenario reports by the string it returns, which packs text, flags and alerts together, and the
// parent does the comparing. What a child does to the editor's globals stays in that child, so the
// next scenario never inherits a document or a lock.
class JournalTest : public FilesTest {
 protected:
  std::string state() const { return dir + "/state"; }
  std::string folder() const { return dir + "/state/brimlet"; }
  // Runs `scenario` in a child whose state folder is the test's.
  std::string inChild(const std::function<std::string()>& scenario, int seconds = 60) {
    // The variable is set inside the child and before the scenario runs, so the first journal
    // started there already goes to the private folder and the parent's environment stays as it
    // was.
    return runInChild(
        [&] {
          setenv("XDG_STATE_HOME", state().c_str(), 1);
          return scenario();
        },
        seconds);
  }
};

std::string text() { return documentText(); }

// Edits as the program makes them: the text store's edit, then the modified flag.
void typeAt(uint64_t offset, const std::string& bytes) {
  insertBytes(offset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  editor.modified = true;
}

void removeAt(uint64_t offset, uint64_t length) {
  removeBytes(offset, length);
  editor.modified = true;
}

bool loadForEditing(const std::string& path) { return loadFile(path.c_str()); }

// The process's end as a kill leaves it: what was handed over is written, the
// journal's descriptor (and so its lock) goes, nothing is removed.
void endAsKilled() {
  // The two drains stand on both sides of the close: the first gets every write handed over so far
  // into the file, the second waits for whatever the close itself gave the writer. Without the
  // second, a load that follows at once in the same process could still meet the journal's lock
  // and find nothing to offer.
  drainJournalWriter();
  endJournalFile(false);
  drainJournalWriter();
  // The editor forgets the ended journal here, so nothing later in this process can take it for
  // its own.
  editor.journal = JournalState{};
}

// A fresh process's state, with the alerts answered by `answer`.
void startAfresh(long answer) {
  // The capture is reset before the answer is scripted, so alertsSeen() afterwards tells only of
  // alerts raised since this start. Just one answer is given, the one for the recovery question,
  // and it has to be in place before the load or the offer that asks.
  releaseEditorState();
  initEditorState();
  resetAlertCapture();
  scriptAlertAnswers({answer});
}

// Alerts come out in the order they were captured, each as [message|informative]. One without
// informative text ends in "|]", and no alert at all gives "", so a comparison also catches an
// alert too many.
std::string alertsSeen() {
  std::string seen;
  for (const CapturedAlert& a : capturedAlerts()) seen += "[" + a.message + "|" + a.informative + "]";
  return seen;
}

// The records of the one journal in `folder` as replay sees them, "" when there is none.
std::string describeJournal(const std::string& folder, uint64_t baseLength) {
  // Any number of files but one gives "files: N", which no expected string contains, so a leftover
  // or missing journal shows up in the comparison.
  std::vector<std::string> names = listDirectory(folder);
  if (names.size() != 1) return "files: " + std::to_string(names.size());
  std::string bytes = readBytes(folder + "/" + names[0]);
  JournalHeader header;
  uint64_t headerLength = 0;
  if (!parseJournalHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header,
                          &headerLength))
    return "bad header";
  uint64_t records = 0, snapshots = 0;
  // The sink's callbacks capture nothing; they reach the two counters through the context pointer,
  // which is why these are pointers to the locals above.
  struct Count {
    uint64_t* records;
    uint64_t* snapshots;
  } count{&records, &snapshots};
  // Both callbacks count and accept without applying anything. The numbers are therefore of what
  // replay delivers, not of what the file's size might suggest.
  JournalSink sink = {&count,
                      [](void* c, uint64_t, uint64_t, const uint8_t*, uint64_t) {
                        (*static_cast<Count*>(c)->records)++;
                        return true;
                      },
                      [](void* c, const uint8_t*, uint64_t) {
                        (*static_cast<Count*>(c)->snapshots)++;
                        return true;
                      }};
  // baseLength is the length of the text the first edit applies to: the file's size in bytes, or 0
  // for an untitled document.
  replayJournal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), headerLength, header.id,
                baseLength, false, sink);
  // The base kind from the header is the index here, so the order of these names has to follow the
  // values of the kinds.
  const char* base[] = {"empty", "file", "none"};
  return std::string(base[header.base]) + " edits " + std::to_string(records) + " snapshots " +
         std::to_string(snapshots);
}

// The expected journal string pins down how the changes were stored, and the text comparison pins
// down that they come back. Both are needed: a journal that wrote a snapshot each time would
// recover correctly and still fail here.
TEST_F(JournalTest, EditsAreRecoveredAsTheLastWriteHadThem) {
  // Each case: a file (or none), edits in writes, then a recovery answered Recover.
  struct Case {
    const char* name;
    uint64_t fileBytes;  // 0: an untitled document
    std::function<void()> edits;
    const char* journal;  // what the journal holds
  };
  const uint64_t big = 9u << 20;  // past kJournalSnapshotStart: the journal starts from the file
  const Case cases[] = {
      {"keys into a small file", 1000,
       [] {
         // Writes fall at i = 0, 7, 14, 21 and 28, and the one after the loop takes the last key,
         // six in all. The first is the snapshot a small file's journal begins with; the other
         // five are edits, each joining the adjacent keys typed since the write before.
         for (int i = 0; i < 30; i++) {
           typeAt(textLength(), "k");
           if (i % 7 == 0) writeJournalNow();
         }
         writeJournalNow();
       },
       "file edits 5 snapshots 1"},
      {"keys, deletions and edits far apart in a large file", big,
       [] {
         // The writes give 1, 2 and 1 records. In the second, the insertion at 50 and the deletion
         // at 100 are near enough to be joined into one record, while the insertion close to the
         // end, some 9 MB away, stays a record of its own.
         typeAt(10, "başta");
         writeJournalNow();
         removeAt(100, 5);
         typeAt(textLength() - 3, "sonda\n");
         typeAt(50, "x");
         writeJournalNow();
         removeAt(textLength() - 1, 1);
         writeJournalNow();
       },
       "file edits 4 snapshots 0"},
      {"a Replace All of every line of a large file", big,
       [] {
         // This edit is written first so that the journal already holds a record when the
         // replacement comes. The expected count of 0 edits shows that the snapshot took the place
         // of that record instead of being added after it.
         typeAt(0, "Z");
         writeJournalNow();
         // Both strings are 6 bytes long in UTF-8, since the dotless ı takes two. The text's
         // length does not change, so a wrong recovery can only be told by comparing the contents.
         const char* pattern = "satır";
         const char* replacement = "SATIR!";
         replaceAllMatches(reinterpret_cast<const uint8_t*>(pattern), strlen(pattern),
                           reinterpret_cast<const uint8_t*>(replacement), strlen(replacement));
         editor.modified = true;
         writeJournalNow();
       },
       "file edits 0 snapshots 1"},
      {"a paste of 50 MB into a new document", 0,
       [] {
         // The newline at every 61st byte makes lines of 60 letters. The whole paste goes down as
         // a snapshot, and the two-byte letter typed next must cost one edit record, not a second
         // copy of 50 MB.
         std::string paste(50u << 20, 'p');
         for (size_t i = 0; i < paste.size(); i += 61) paste[i] = '\n';
         typeAt(0, paste);
         writeJournalNow();
         typeAt(5, "ğ");
         writeJournalNow();
       },
       "empty edits 1 snapshots 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = pathOf("doc.txt");
    std::string original;
    // Whole lines are added until the wanted size is reached, so the file may be a little longer
    // than fileBytes. That is why original.size() is passed on as the base length; for an untitled
    // document the loop never runs and it is 0.
    for (uint64_t i = 0; original.size() < c.fileBytes; i++) original += "satır " + std::to_string(i) + "\n";
    if (c.fileBytes) writeBytes(file, original);
    std::string answer = inChild([&] {
      if (c.fileBytes && !loadForEditing(file)) return std::string("load failed");
      c.edits();
      std::string expected = text();
      endAsKilled();
      // The journal is described between the simulated kill and the recovery, while its lock is
      // free and before the recovering editor can touch the folder.
      std::string journal = describeJournal(folder(), original.size());
      startAfresh(kAlertFirstButton);
      if (c.fileBytes)
        loadFile(file.c_str());
      else
        offerRecoveryAtStart();
      // The texts are compared inside the child and only a length is reported, so a mismatch does
      // not send tens of megabytes back as the answer.
      if (text() != expected) return "text differs, " + std::to_string(text().size()) + " bytes";
      return journal + (editor.modified ? " modified " : " clean ") + alertsSeen();
    });
    std::string name = c.fileBytes ? "doc.txt" : "Untitled";
    // "modified" is part of the expectation because recovered text is not in the file yet: it has
    // to count as unsaved, or closing the document would lose it without a question.
    EXPECT_EQ(answer, std::string(c.journal) +
                          " modified [Brimlet was not closed properly. Recover the "
                          "unsaved changes to " +
                          name + "?|]");
    if (c.fileBytes) {
      EXPECT_EQ(readBytes(file), original);  // untouched until saved
    }
    // The journal went with the recovering child, which ended without removing it.
    for (const std::string& name : listDirectory(folder())) unlink((folder() + "/" + name).c_str());
  }
}

TEST_F(JournalTest, SpansRebuildTheTextFromTheLastOneAfterAnyEdits) {
  // Random edits of every size anywhere; at random moments the spans, applied in order
  // to the text as it was when they were last taken, must give today's text.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    // Fixed seeds make a failure repeatable: the trace names the seed and the assertion below
    // names the step.
    srandom(seed);
    setDocumentText(std::string(5000, 'a') + std::string(5000, 'b'));
    editor.modified = true;
    // Setting the text above is itself a change, so the spans are cleared to make them count from
    // `before`.
    editor.unjournaled = ChangedSpans{};
    std::string before = text();
    for (int step = 0; step < 3000; step++) {
      uint64_t length = textLength();
      // An insertion may be anywhere from 0 to the length inclusive, so the very end is tried too.
      // On an empty text the only place is 0.
      uint64_t at = length ? static_cast<uint64_t>(random()) % (length + 1) : 0;
      int kind = static_cast<int>(random() % 3);
      // Most sizes are 1 to 6 bytes and about one in eight is up to 900, so that edits both fall
      // between older spans and swallow several of them at once.
      uint64_t size = 1 + static_cast<uint64_t>(random()) % (random() % 8 == 0 ? 900 : 6);
      // Two of three kinds remove, so the text tends to shrink towards nothing and the edges at
      // length 0 get their turn; there an insertion is the only edit possible.
      if (kind == 0 || length == 0) {
        // The letters run from c to v and never repeat the a and b of the start, so a piece taken
        // from the wrong place is likely to show.
        typeAt(at, std::string(size, static_cast<char>('c' + step % 20)));
      } else {
        // A removal needs at least one byte after its offset, so one drawn at the very end moves
        // back by one, and the size is then cut to what is left.
        if (at == length) at--;
        removeAt(at, std::min<uint64_t>(size, length - at));
      }
      // The last step is checked whatever the draw, so no edits of a run go untested.
      if (random() % 15 == 0 || step == 2999) {
        const ChangedSpans& spans = editor.unjournaled;
        ASSERT_FALSE(spans.whole);
        ASSERT_LT(spans.count, kJournalSpans);
        std::string rebuilt = before, now = text();
        // Offsets in a span are those of today's text. Going upwards works because, with the
        // earlier spans applied, everything before from[i] is already as it is now, so the same
        // offset holds in both strings. Applied in another order, the offsets would be off by the
        // deltas not yet made.
        for (uint32_t i = 0; i < spans.count; i++) {
          ASSERT_LE(spans.to[i], now.size());
          if (i > 0) {
            // Spans must ascend with at least one unchanged byte between them; touching ones
            // should have been joined into one.
            ASSERT_LT(spans.to[i - 1], spans.from[i]);
          }
          uint64_t inserted = spans.to[i] - spans.from[i];
          // delta is the new length less the old, so the old length is the inserted bytes minus
          // delta. Three bytes at 10 replaced by five give from 10, to 15, delta 2 and old 3. A
          // pure removal of four has from equal to to, delta -4 and old 4, hence the signed
          // arithmetic.
          int64_t old = static_cast<int64_t>(inserted) - spans.delta[i];
          ASSERT_GE(old, 0);
          ASSERT_LE(spans.from[i] + static_cast<uint64_t>(old), rebuilt.size());
          rebuilt.replace(spans.from[i], static_cast<size_t>(old), now, spans.from[i], inserted);
        }
        ASSERT_EQ(rebuilt, now) << "step " << step;
        // Spans and `before` move on together; resetting only one would make the next check apply
        // changes to a text they were not counted from.
        editor.unjournaled = ChangedSpans{};
        before = now;
      }
    }
  }
}

TEST_F(JournalTest, AKeyIsOneSmallRecordWhateverTheTextSize) {
  // A 60 MB load costs no record and no copy; a key then costs one record of a few bytes.
  std::string file = pathOf("huge.txt");
  std::string line = "bir satır metin, bir satır daha\n";
  std::string original;
  while (original.size() < (60u << 20)) original += line;
  writeBytes(file, original);
  std::string answer = inChild([&] {
    if (!loadFileAndWait(file)) return std::string("load failed");
    // One key is written alone, then two keys that lie 30 MB apart go in one write. They cannot be
    // joined without copying what is between them, so the expected count is 1 + 2 = 3.
    typeAt(textLength() / 2, "x");
    writeJournalNow();
    typeAt(textLength() / 2 + 1, "y");
    typeAt(3, "z");
    writeJournalNow();
    drainJournalWriter();
    struct stat st;
    std::string path = folder() + "/" + currentJournalName();
    if (stat(path.c_str(), &st) != 0) return std::string("no journal");
    // The bound of 1024 bytes covers the header and all three records, which leaves no room for
    // any copied stretch of the text.
    return describeJournal(folder(), original.size()) + (st.st_size < 1024 ? " small" : " large");
  });
  EXPECT_EQ(answer, "file edits 3 snapshots 0 small");
}

TEST_F(JournalTest, AJournalOutgrowingTheTextBecomesASnapshot) {
  std::string file = pathOf("small.txt");
  writeBytes(file, "kısa metin\n");
  std::string answer = inChild([&] {
    if (!loadFile(file.c_str())) return std::string("load failed");
    struct stat first = {}, now = {};
    uint64_t largest = 0;
    bool replaced = false;
    // 30000 writes of one key each: 1.7 MB of records for a text of 30 KB.
    for (int i = 0; i < 30000; i++) {
      typeAt(textLength(), i % 50 == 49 ? "\n" : "ş");
      writeJournalNow();
      // The size is looked at after every thousandth write, once the writer has caught up. The
      // first look, at i = 999, fills `first`; the later ones fill `now` and are compared with it.
      if (i % 1000 != 999) continue;
      drainJournalWriter();
      std::string path = folder() + "/" + currentJournalName();
      if (stat(path.c_str(), i == 999 ? &first : &now) != 0) return std::string("no journal");
      // A different inode means that the journal was replaced by a new file, not cut down in
      // place, so the old one stayed whole until the new one took over.
      if (i > 999 && now.st_ino != first.st_ino) replaced = true;
      largest = std::max<uint64_t>(largest, static_cast<uint64_t>(i == 999 ? first.st_size : now.st_size));
    }
    std::string expected = text();
    endAsKilled();
    startAfresh(kAlertFirstButton);
    loadFile(file.c_str());
    // The text only grows in the loop, so its final length serves as the limit for every sample:
    // one snapshot of the text, the slack allowed to records, and the overhead of 64 records as a
    // margin.
    bool bounded = largest <= textLength() + kJournalSlack + 64 * kJournalRecordOverhead;
    return std::string(replaced ? "replaced" : "kept") + (bounded ? " bounded" : " unbounded") +
           (text() == expected ? " same" : " differs");
  });
  EXPECT_EQ(answer, "replaced bounded same");
}

// A journal of an untitled document built record by record with the real format.
struct BuiltJournal {
  // Header and records are kept apart so that a case can swap, drop or damage one record without
  // working out offsets in the joined bytes.
  std::string header;
  std::vector<std::string> records;
  std::string bytes() const {
    std::string all = header;
    for (const std::string& r : records) all += r;
    return all;
  }
};

std::string record(uint64_t id, uint64_t sequence, uint64_t offset, uint64_t removed,
                   const std::string& bytes, uint64_t lengthAfter) {
  uint64_t size = 0;
  // The encoder returns an allocated buffer that the caller owns; it is copied into the string and
  // freed here.
  uint8_t* r =
      encodeJournalRecord(id, kJournalRecordEdit, sequence, offset, removed,
                          reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lengthAfter, &size);
  std::string out(reinterpret_cast<char*>(r), size);
  free(r);
  return out;
}

// "", then "alpha ", "alpha beta ", "pha beta ", "pha beta gamma".
BuiltJournal untitledJournal(uint64_t id = 77) {
  JournalHeader h = {};
  // The header carries the current user's id, so that the journal belongs to whoever runs the
  // test.
  h.uid = static_cast<uint32_t>(geteuid());
  h.pid = 1;
  h.created = 1000;
  h.id = id;
  h.encoding = Utf8;
  h.base = kJournalBaseEmpty;
  std::string head(kJournalMaxHeader, '\0');
  // The buffer starts at the largest header size and is then cut to the length the encoder
  // returns, so the first record follows the header directly.
  head.resize(encodeJournalHeader(h, reinterpret_cast<uint8_t*>(head.data())));
  BuiltJournal j;
  j.header = head;
  // The last argument is the text's length after the edit, and it has to add up along the chain: 0
  // + 6 = 6, 6 + 5 = 11, 11 - 2 = 9, 9 + 5 = 14. The id repeated in every record ties it to this
  // header.
  j.records = {record(id, 1, 0, 0, "alpha ", 6), record(id, 2, 6, 0, "beta ", 11), record(id, 3, 0, 2, "", 9),
               record(id, 4, 9, 0, "gamma", 14)};
  return j;
}

// Three outcomes are told apart: good records before the damage are offered with a note, a journal
// with nothing usable is removed with a message, and a file that does not look like the program's
// own is reported but neither read into the document nor removed.
TEST_F(JournalTest, BadJournalsGiveTheirGoodRecordsOrAreRefusedWithAMessage) {
  const std::string damagedTail =
      "The end of the recovery journal is damaged; the changes before it are recovered.";
  const std::string question = "Brimlet was not closed properly. Recover the unsaved changes to Untitled?";
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> plant;
    std::string text;    // the document afterwards
    std::string alerts;  // every alert, [message|informative]
    bool journalLeft;    // the planted name is still there
  };
  // The bytes are captured by value, since the arguments are temporaries gone by the time a case
  // runs. The mode of 0600 matters: with wider rights the journal would be refused before its
  // contents counted.
  auto plantBytes = [](const std::string& bytes) {
    return [bytes](const std::string& folder) {
      std::string path = folder + "/journal-9-0";
      writeBytes(path, bytes);
      chmod(path.c_str(), 0600);
    };
  };
  BuiltJournal good = untitledJournal();
  std::string whole = good.bytes();
  std::vector<Case> cases = {
      {"whole", plantBytes(whole), "pha beta gamma", "[" + question + "|]", true},
      {"flipped byte in the second record's bytes", plantBytes([&] {
         std::string b = whole;
         // The byte hit is the second of "beta ", and the flip only turns e into E. The record
         // still looks well formed, so it takes a check over its bytes to notice. The intact
         // records after it are dropped as well, because their offsets count on the lost one.
         b[good.header.size() + good.records[0].size() + kJournalRecordHead + 1] ^= 0x20;
         return b;
       }()),
       "alpha ", "[" + question + "|" + damagedTail + "]", true},
      {"record past the end of the text",
       plantBytes(good.header + good.records[0] + good.records[1] + record(77, 3, 100, 2, "", 9) +
                  good.records[3]),
       "alpha beta ", "[" + question + "|" + damagedTail + "]", true},
      {"records out of order",
       plantBytes(good.header + good.records[0] + good.records[1] + good.records[3] + good.records[2]),
       "alpha beta ", "[" + question + "|" + damagedTail + "]", true},
      {"record of another journal",
       plantBytes(good.header + good.records[0] + good.records[1] + untitledJournal(78).records[2]),
       "alpha beta ", "[" + question + "|" + damagedTail + "]", true},
      {"damaged header", plantBytes([&] {
         std::string b = whole;
         b[20] ^= 1;
         return b;
       }()),
       "", "[A recovery journal was damaged and was removed.|]", false},
      {"empty file", plantBytes(""), "", "[A recovery journal was damaged and was removed.|]", false},
      {"damaged first record", plantBytes([&] {
         std::string b = whole;
         // With the first record gone there is nothing before the damage to give back, so no
         // question is asked.
         b[good.header.size() + 2] ^= 1;
         return b;
       }()),
       "", "[The unsaved changes to Untitled cannot be recovered.|The recovery journal is damaged.]", false},
      {"link planted at a journal's name",
       [&](const std::string& folder) {
         // The link's target is a good journal with the right owner and mode, so the link itself
         // is the only ground for refusal. ELOOP is what an open that does not follow links
         // reports.
         writeBytes(pathOf("victim"), whole);
         chmod(pathOf("victim").c_str(), 0600);
         symlink(pathOf("victim").c_str(), (folder + "/journal-9-0").c_str());
       },
       "",
       "[A file in Brimlet's state folder is not Brimlet's own and was left alone.|journal-9-0: " +
           std::string(strerror(ELOOP)) + "]",
       true},
      {"journal others may read",
       [&](const std::string& folder) {
         writeBytes(folder + "/journal-9-0", whole);
         // The mode is set after the write, so the umask has no say in it.
         chmod((folder + "/journal-9-0").c_str(), 0644);
       },
       "",
       "[A file in Brimlet's state folder is not Brimlet's own and was left alone.|journal-9-0: " +
           std::string(strerror(EACCES)) + "]",
       true},
      {"FIFO at a journal's name",
       [](const std::string& folder) { mkfifo((folder + "/journal-9-0").c_str(), 0600); }, "",
       "[A file in Brimlet's state folder is not Brimlet's own and was left alone.|journal-9-0: " +
           std::string(strerror(EINVAL)) + "]",
       true},
  };
  // Giving a file to another user takes root's rights, so this case is added only when the test
  // runs with them.
  if (geteuid() == 0)
    cases.push_back(
        {"another user's journal",
         [&](const std::string& folder) {
           writeBytes(folder + "/journal-9-0", whole);
           chmod((folder + "/journal-9-0").c_str(), 0600);
           chown((folder + "/journal-9-0").c_str(), kNobodyId, kNobodyId);
         },
         "",
         "[A file in Brimlet's state folder is not Brimlet's own and was left alone.|journal-9-0: " +
             std::string(strerror(EPERM)) + "]",
         true});
  // Cut at every byte of the last record: the three before it stand.
  for (size_t cut = 1; cut < good.records[3].size(); cut += 7)
    cases.push_back({"cut inside the last record", plantBytes(whole.substr(0, whole.size() - cut)),
                     "pha beta ", "[" + question + "|" + damagedTail + "]", true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both levels are made before planting, since the child has not run yet. In later cases they
    // already exist and the calls fail harmlessly.
    mkdir(state().c_str(), 0700);
    mkdir(folder().c_str(), 0700);
    c.plant(folder());
    std::string answer = inChild([&] {
      startAfresh(kAlertFirstButton);
      offerRecoveryAtStart();
      return text() + "#" + alertsSeen();
    });
    EXPECT_EQ(answer, c.text + "#" + c.alerts);
    struct stat st;
    // lstat looks at the name itself, so a planted link counts as present whatever it points to.
    EXPECT_EQ(lstat((folder() + "/journal-9-0").c_str(), &st) == 0, c.journalLeft);
    // A file a planted link names is left as it was.
    if (readBytes(pathOf("victim")) != "<missing>") {
      EXPECT_EQ(readBytes(pathOf("victim")), whole);
    }
    for (const std::string& name : listDirectory(folder())) unlink((folder() + "/" + name).c_str());
    unlink(pathOf("victim").c_str());
  }
}

TEST_F(JournalTest, SyncsComeDataFirstAndAPowerCutLeavesTheLastWholeWrite) {
  // Every sync is held while the folder and the synced file are copied: what a power cut
  // right after that sync would leave is the folder's names as of its last sync, each
  // with its file's bytes as of that file's last sync. Each such state is rebuilt in a
  // folder of its own and recovered.
  std::string answer = inChild([&] {
    struct Event {
      // A folder sync fills `names`, a file sync fills `inode` and `bytes`. The inode joins the
      // two: a file synced under its temporary name is found again under the final name after the
      // rename.
      std::string what;  // "dir" or "file <name>"
      std::map<std::string, ino_t> names;
      ino_t inode = 0;
      std::string bytes;
    };
    std::vector<Event> events;
    std::mutex lock;
    std::string watched = folder();
    SyncWatch watch([&](const std::string& path) {
      if (path.compare(0, watched.size(), watched) != 0) return;
      Event e;
      if (path == watched) {
        e.what = "dir";
        for (const std::string& name : listDirectory(watched)) e.names[name] = inodeOf(watched + "/" + name);
      } else {
        e.what = "file " + path.substr(watched.size() + 1);
        e.inode = inodeOf(path);
        e.bytes = readBytes(path);
      }
      // Copying is done before the lock is taken; the lock only guards `events`, which the write
      // helper below reads as well.
      std::lock_guard<std::mutex> hold(lock);
      events.push_back(e);
    });
    // This answer cannot pass the order check at the end, so a system where syncs cannot be
    // watched fails the test and does not pass it unseen.
    if (!watch.ready()) return std::string("no seccomp");
    std::vector<std::pair<size_t, std::string>> writes;  // events after each write, and the text
    // The drain comes before the count, so every sync belonging to this write is already among the
    // events when the pair is stored.
    auto write = [&] {
      writeJournalNow();
      drainJournalWriter();
      std::lock_guard<std::mutex> hold(lock);
      writes.push_back({events.size(), text()});
    };
    for (int i = 0; i < 4; i++) {
      typeAt(textLength(), "satır " + std::to_string(i) + "\n");
      write();
    }
    const char* pattern = "satır";
    replaceAllMatches(reinterpret_cast<const uint8_t*>(pattern), strlen(pattern),
                      reinterpret_cast<const uint8_t*>("SATIR"), 5);
    editor.modified = true;
    write();  // a snapshot replacing the file
    typeAt(0, "son ");
    write();

    // The order: a new file's data, then the folder with its final name; appends by themselves.
    std::string order;
    for (const Event& e : events) {
      // The length is tested first because "dir" has three letters: size() - 4 would wrap round
      // and compare would throw.
      bool temporary = e.what.size() > 4 && e.what.compare(e.what.size() - 4, 4, ".tmp") == 0;
      order += e.what == "dir" ? "D" : temporary ? "T" : "A";
      if (e.what == "dir")
        for (const auto& [name, inode] : e.names)
          if (name.find(".tmp") != std::string::npos) order += "(tmp named)";
    }
    // Each cut rebuilt as a folder cut-K/brimlet.
    for (size_t k = 0; k <= events.size(); k++) {
      std::string base = dir + "/cut-" + std::to_string(k);
      mkdir(base.c_str(), 0700);
      mkdir((base + "/brimlet").c_str(), 0700);
      const Event* listing = nullptr;
      for (size_t e = 0; e < k; e++)
        if (events[e].what == "dir") listing = &events[e];
      // No folder sync yet means no name is sure to have survived, so the cut folder stays empty.
      // That holds for the cuts after 0 and 1 syncs.
      if (!listing) continue;
      for (const auto& [name, inode] : listing->names) {
        // The last sync of the inode within the cut wins, and a file named but never synced would
        // come out empty. After 6 syncs the snapshot's data is on disk but not its name, so the
        // older listing still leads to the old journal with four writes.
        std::string bytes;
        for (size_t e = 0; e < k; e++)
          if (events[e].what != "dir" && events[e].inode == inode) bytes = events[e].bytes;
        std::string path = base + "/brimlet/" + name;
        writeBytes(path, bytes);
        chmod(path.c_str(), 0600);
      }
    }
    std::string result = order + " ";
    size_t done = 0;
    for (size_t k = 0; k <= events.size(); k++) {
      while (done < writes.size() && writes[done].first <= k) done++;
      // A write counts once all its syncs are within the cut. With the events at 2, 3, 4, 5, 7 and
      // 8, cut 6 expects the text of the fourth write and cut 1 expects "". The texts hold no
      // colon or bar, so these can separate the entries.
      result += std::to_string(k) + ":" + (done ? writes[done - 1].second : std::string()) + "|";
    }
    return result;
  });
  // Four writes (the first starts the file), the snapshot's new file, one more append.
  size_t space = answer.find(' ');
  ASSERT_NE(space, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(0, space), "TDAAATDA");
  std::string expectations = answer.substr(space + 1);
  size_t at = 0;
  int cuts = 0;
  while (at < expectations.size()) {
    size_t colon = expectations.find(':', at), bar = expectations.find('|', colon);
    std::string k = expectations.substr(at, colon - at),
                expected = expectations.substr(colon + 1, bar - colon - 1);
    at = bar + 1;
    SCOPED_TRACE("power cut after sync " + k);
    std::string recovered = runInChild([&] {
      setenv("XDG_STATE_HOME", (dir + "/cut-" + k).c_str(), 1);
      startAfresh(kAlertFirstButton);
      offerRecoveryAtStart();
      return text();
    });
    EXPECT_EQ(recovered, expected);
    cuts++;
  }
  // Eight syncs give nine cuts, counting the one before any sync. The check keeps a badly parsed
  // answer from passing with fewer recoveries tried.
  EXPECT_EQ(cuts, 9);
}

TEST_F(JournalTest, SavingOrDroppingTheChangesRemovesTheJournalAndALiveOneIsNotOffered) {
  struct Case {
    const char* name;
    std::function<void()> act;
    bool journalLeft;
  };
  // The scripted buttons answer the question about unsaved changes: the second drops them, the
  // third cancels. After a cancel the changes are still at risk, so the journal has to stay.
  const Case cases[] = {
      {"Save", [] { saveDocument(false); }, false},
      {"Don't Save", [] { scriptAlertAnswers({kAlertSecondButton}), confirmDiscardChanges(); }, false},
      {"Cancel", [] { scriptAlertAnswers({kAlertThirdButton}), confirmDiscardChanges(); }, true},
      {"killed", [] {}, true},
  };
  std::string file = pathOf("doc.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is written anew for each case, because the Save case leaves other text in it.
    writeBytes(file, "metin\n");
    std::string answer = inChild([&] {
      loadFile(file.c_str());
      typeAt(0, "yeni ");
      writeJournalNow();
      drainJournalWriter();
      // This process holds the lock: a scan finds nothing to offer.
      JournalScan scan;
      scanJournals(nullptr, 0, 0, &scan);
      uint64_t whileLive = scan.count;
      releaseJournalScan(&scan);
      c.act();
      // For Save and Don't Save the journal is already gone by now; ending as killed shows that
      // nothing is written back in its place.
      endAsKilled();
      return std::to_string(whileLive) + " " + std::to_string(listDirectory(folder()).size());
    });
    EXPECT_EQ(answer, std::string("0 ") + (c.journalLeft ? "1" : "0"));
    EXPECT_EQ(readBytes(file), std::string(c.name) == std::string("Save") ? "yeni metin\n" : "metin\n");
    if (!c.journalLeft) continue;
    // Discard removes it and leaves the file's text.
    std::string discarded = inChild([&] {
      // In the recovery question the second button is Discard.
      startAfresh(kAlertSecondButton);
      loadFile(file.c_str());
      return text() + "|" + std::to_string(editor.modified) + "|" +
             std::to_string(listDirectory(folder()).size());
    });
    EXPECT_EQ(discarded, "metin\n|0|0");
  }
}

TEST_F(JournalTest, AFileChangedOnDiskSinceIsToldAndTheSnapshotServesOrTheJournalIsRefused) {
  struct Case {
    const char* name;
    uint64_t bytes;  // of the file
    bool turkish;
    std::function<void(const std::string& file)> change;  // after the kill
    bool recovered;
    std::string alerts;
  };
  const std::string question = "Brimlet was not closed properly. Recover the unsaved changes to doc.txt?";
  // What decides is whether the journal needs the file. One for a small file begins with a
  // snapshot and can stand alone; one for a large file holds only edits, which fit no other
  // contents.
  const Case cases[] = {
      {"small file rewritten", 100, false,
       [](const std::string& f) { writeBytes(f, "başka bir program yazdı\n"); }, true,
       "[" + question +
           "|doc.txt was changed on disk since. Recover gives back the text as Brimlet last had it; the file "
           "stays "
           "as it is until you save.]"},
      {"small file rewritten, Turkish", 100, true,
       [](const std::string& f) { writeBytes(f, "başka bir program yazdı\n"); }, true,
       "[Brimlet düzgün kapatılmadı. doc.txt dosyasındaki kaydedilmemiş değişiklikler kurtarılsın "
       "mı?|doc.txt o "
       "zamandan beri diskte değişti. Kurtar, metni Brimlet'teki son hâliyle geri getirir; dosya siz "
       "kaydedene dek "
       "olduğu gibi kalır.]"},
      {"large file rewritten", 9u << 20, false,
       [](const std::string& f) { writeBytes(f, "başka bir program yazdı\n"); }, false,
       "[The unsaved changes to doc.txt cannot be recovered.|The file was changed on disk since, and the "
       "recovery "
       "journal holds only the changes made to it.]"},
      {"large file copied back unchanged", 9u << 20, false,
       [](const std::string& f) {
         // The same bytes come back as a new file. Recovery has to accept it, so a new inode or
         // time alone must not count as a change.
         std::string bytes = readBytes(f);
         unlink(f.c_str());
         writeBytes(f, bytes);
       },
       true, "[" + question + "|]"},
  };
  std::string file = pathOf("doc.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original;
    for (uint64_t i = 0; original.size() < c.bytes; i++) original += "satır " + std::to_string(i) + "\n";
    writeBytes(file, original);
    std::string expected = inChild([&] {
      editor.turkish = c.turkish;
      loadFile(file.c_str());
      // The first line begins with "satır ", 7 bytes in UTF-8, so the word goes in before the 0.
      // Neither the original nor the rewritten file has it, which tells the journal's text from
      // both.
      typeAt(7, "düzeltme");
      writeJournalNow();
      std::string edited = text();
      endAsKilled();
      return edited;
    });
    c.change(file);
    std::string onDisk = readBytes(file);
    std::string answer = inChild([&] {
      startAfresh(kAlertFirstButton);
      // The language is set after the fresh start, which initialises the editor's state again, and
      // before the load, which raises the alert.
      editor.turkish = c.turkish;
      loadFile(file.c_str());
      std::string seen = alertsSeen();
      std::string result = (text() == expected ? "journal's text "
                            : text() == onDisk ? "file's text "
                                               : "other ") +
                           std::string(editor.modified ? "modified " : "clean ") + seen;
      // Saving what came from a changed file asks first.
      if (c.recovered && c.change && seen.find("changed on disk") != std::string::npos) {
        // The capture is emptied so that the save's question is reported by itself, and the second
        // button cancels the save.
        resetAlertCapture();
        scriptAlertAnswers({kAlertSecondButton});
        saveDocument(false);
        result += " save:" + alertsSeen();
      }
      return result;
    });
    std::string start = c.recovered ? "journal's text modified " : "file's text clean ";
    std::string save = c.recovered && std::string(c.name) == "small file rewritten"
                           ? " save:[The file has been changed by another program.|If you save, the changes "
                             "made there will be lost.]"
                           : "";
    EXPECT_EQ(answer, start + c.alerts + save);
    EXPECT_EQ(readBytes(file), onDisk);  // nothing written: the save was cancelled
    for (const std::string& name : listDirectory(folder())) unlink((folder() + "/" + name).c_str());
  }
}

TEST_F(JournalTest, RegressionDontSaveThenACancelledOpenJournaledFromTheWrongBase) {
  // Don't Save removes the journal; when the Open panel is then cancelled the document
  // stays modified, and the journal it starts again must not count from the file.
  std::string file = pathOf("big.txt");
  std::string original;
  for (uint64_t i = 0; original.size() < (9u << 20); i++) original += "satır " + std::to_string(i) + "\n";
  writeBytes(file, original);
  std::string answer = inChild([&] {
    loadFile(file.c_str());
    typeAt(0, "önce ");
    writeJournalNow();
    scriptAlertAnswers({kAlertSecondButton});
    confirmDiscardChanges();  // Don't Save; the Open panel is then cancelled
    // The text in memory still has "önce ", which the file lacks and whose record went with the
    // removed journal. Counted from the file, the new journal would give back a text without it
    // and with this edit 6 bytes off.
    typeAt(textLength() / 2, "sonra");
    writeJournalNow();
    std::string expected = text();
    endAsKilled();
    startAfresh(kAlertFirstButton);
    loadFile(file.c_str());
    return std::string(text() == expected ? "same" : "differs") + " " + alertsSeen();
  });
  EXPECT_EQ(answer, "same [Brimlet was not closed properly. Recover the unsaved changes to big.txt?|]");
}

TEST_F(JournalTest, AFolderPlantedAsALinkTakesNoJournalAndTypingGoesOn) {
  mkdir(state().c_str(), 0700);
  mkdir(pathOf("elsewhere").c_str(), 0700);
  // The program's own folder is the link here, not a journal in it, so following it would put the
  // user's text wherever the link leads.
  ASSERT_EQ(symlink(pathOf("elsewhere").c_str(), folder().c_str()), 0);
  std::string answer = inChild([&] {
    setDocumentText("");
    // Each round is drained, so the failure has happened before the next letters are typed; the
    // later rounds show that editing and further writes carry on after it.
    for (int i = 0; i < 3; i++) {
      typeAt(textLength(), "abc");
      writeJournalNow();
      drainJournalWriter();
    }
    int error = 0;
    bool failed = journalWriterFailed(&error);
    return std::string(failed ? "failed " : "written ") + strerror(error) + " " + text();
  });
  EXPECT_EQ(answer, std::string("failed ") + strerror(ELOOP) + " abcabcabc");
  // The error alone would not prove that nothing was created first, so the link's target is looked
  // at too.
  EXPECT_TRUE(listDirectory(pathOf("elsewhere")).empty());
}

}  // namespace
