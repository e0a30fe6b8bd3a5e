#include "files/journal.h"

#include <sys/random.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "files/journal_format.h"
#include "files/journal_writer.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/text_change.h"

namespace {

constexpr int64_t kJournalRetrySeconds = 30;

int64_t monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec);
}

uint64_t newJournalId() {
  uint64_t id = 0;
  if (getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id)
    id = static_cast<uint64_t>(time(nullptr)) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(getpid());
  return id;
}

// An absolute name for `path`, so that a start from another directory finds the file
// again: its real path, or for a file not made yet its folder's real path and its name.
bool absolutePath(const char* path, char* out, size_t capacity) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved)) return snprintf(out, capacity, "%s", resolved) < static_cast<int>(capacity);
  const char* slash = strrchr(path, '/');
  std::string folder = slash ? std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : ".";
  if (!realpath(folder.c_str(), resolved))
    return snprintf(out, capacity, "%s", path) < static_cast<int>(capacity);
  int written =
      snprintf(out, capacity, "%s/%s", strcmp(resolved, "/") == 0 ? "" : resolved, slash ? slash + 1 : path);
  return written > 0 && written < static_cast<int>(capacity);
}

JournalHeader headerFor(JournalBaseKind base, uint64_t id) {
  JournalHeader header = {};
  header.uid = static_cast<uint32_t>(geteuid());
  header.pid = static_cast<uint32_t>(getpid());
  header.created = static_cast<int64_t>(time(nullptr));
  header.id = id;
  header.encoding = editor.encoding;
  header.base = base;
  if (editor.hasPath && absolutePath(editor.path, header.path, kPathCapacity))
    header.pathLength = static_cast<uint32_t>(strlen(header.path));
  if (base == kJournalBaseFile) {
    const FileStamp& stamp = editor.diskStamp;
    header.identity.device = stamp.device;
    header.identity.inode = stamp.inode;
    header.identity.size = stamp.size;
    header.identity.mtimeSeconds = stamp.mtimeSeconds;
    header.identity.mtimeNanoseconds = stamp.mtimeNanoseconds;
  }
  return header;
}

// A snapshot record of the whole text, to start a file with.
uint8_t* snapshotRecord(uint64_t id, uint64_t* size) {
  uint64_t length = textLength();
  uint8_t* copy = copyRangeToNewBuffer(0, length);
  uint8_t* record = encodeJournalRecord(id, kJournalRecordSnapshot, 1, 0, 0, copy, length, length, size);
  free(copy);
  return record;
}

// Starts a new file holding a snapshot of the text (replacing the current one, if any).
// With `withBase` the header still names the file the document was loaded from, whose
// identity recovery compares to tell the user when the file was changed since.
void startWithSnapshot(bool withBase) {
  uint64_t id = newJournalId();
  uint64_t size = 0;
  uint8_t* record = snapshotRecord(id, &size);
  if (!record) return;
  JournalBaseKind base = !editor.hasPath ? kJournalBaseEmpty : withBase ? kJournalBaseFile : kJournalBaseNone;
  startJournalFile(headerFor(base, id), base == kJournalBaseFile, record, size);
  editor.journal = JournalState{
      true,         editor.journal.writeScheduled, base == kJournalBaseFile, id, 1, kJournalMaxHeader + size,
      textLength(), editor.journal.retryAt};
}

// Bytes the spans hold, and how much they grew the text by.
uint64_t spanBytes(const ChangedSpans& s) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < s.count; i++) total += s.to[i] - s.from[i];
  return total;
}

int64_t spanGrowth(const ChangedSpans& s) {
  int64_t total = 0;
  for (uint32_t i = 0; i < s.count; i++) total += s.delta[i];
  return total;
}

// The records of the spans, in order (each in the text as the ones before it left it), as
// one malloc'd block; sequence and text length continue from editor.journal.
uint8_t* spanRecords(const ChangedSpans& s, uint64_t* size) {
  JournalState& j = editor.journal;
  uint64_t total = 0;
  for (uint32_t i = 0; i < s.count; i++) total += kJournalRecordOverhead + (s.to[i] - s.from[i]);
  uint8_t* block = static_cast<uint8_t*>(malloc(total > 0 ? total : 1));
  if (!block) return nullptr;
  uint8_t* at = block;
  uint64_t length = j.textLength;
  for (uint32_t i = 0; i < s.count; i++) {
    uint64_t inserted = s.to[i] - s.from[i];
    uint64_t removed = static_cast<uint64_t>(static_cast<int64_t>(inserted) - s.delta[i]);
    length = length - removed + inserted;
    copyOut(s.from[i], inserted, at + kJournalRecordHead);
    uint64_t check = encodeJournalRecordHead(j.id, kJournalRecordEdit, ++j.sequence, s.from[i], removed,
                                             at + kJournalRecordHead, inserted, length, at);
    memcpy(at + kJournalRecordHead + inserted, &check, 8);
    at += kJournalRecordOverhead + inserted;
  }
  j.textLength = length;
  j.bytes += total;
  *size = total;
  return block;
}

// True when the spans are better written as a snapshot: they hold most of the text.
bool coversMostOfTheText(const ChangedSpans& s) {
  uint64_t length = textLength();
  return length > 0 && spanBytes(s) > length / 2;
}

}  // namespace

void writeJournalNow() {
  // Undone back to its saved text, the document needs no journal.
  if (!editor.modified) {
    if (editor.journal.open) removeJournal();
    return;
  }
  ChangedSpans s = editor.unjournaled;
  editor.unjournaled = ChangedSpans{};
  uint64_t length = textLength();
  JournalState& j = editor.journal;
  // The spans follow on from the last record when they grow it to today's length.
  int64_t growth = spanGrowth(s);

  if (!j.open) {
    // The spans run from the text as last loaded or saved, the journal's base.
    bool fromFile = editor.hasPath && editor.diskStamp.known;
    uint64_t baseLength = length - static_cast<uint64_t>(growth);
    if (length <= kJournalSnapshotStart || s.whole || coversMostOfTheText(s) ||
        (!fromFile && editor.hasPath) || (!editor.hasPath && baseLength != 0)) {
      startWithSnapshot(fromFile);
      return;
    }
    uint64_t id = newJournalId();
    j = JournalState{true, j.writeScheduled, fromFile, id, 0, kJournalMaxHeader, baseLength, j.retryAt};
    uint64_t size = 0;
    uint8_t* records = s.count ? spanRecords(s, &size) : nullptr;
    startJournalFile(headerFor(fromFile ? kJournalBaseFile : kJournalBaseEmpty, id), fromFile, records, size);
    return;
  }

  int error = 0;
  bool lost = journalBaseLost();
  bool failed = journalWriterFailed(&error);
  // A folder or disk that failed (full, gone, refused) is tried again with a snapshot of
  // the text, but not at every write: a snapshot of a large text costs its copy.
  if (failed && monotonicSeconds() < j.retryAt) failed = false;
  if (failed) j.retryAt = monotonicSeconds() + kJournalRetrySeconds;
  bool restart = lost || failed;
  if (s.count == 0 && !s.whole && !restart) return;
  // Spans that do not follow on from the last record (never expected) restart too.
  if (restart || s.whole || coversMostOfTheText(s) ||
      j.textLength + static_cast<uint64_t>(growth) != length || j.bytes > length + kJournalSlack) {
    // A base file changed since the load is not hashed again (it would be lost again).
    startWithSnapshot(j.baseFile && !lost);
    return;
  }
  uint64_t size = 0;
  uint8_t* records = spanRecords(s, &size);
  if (records) appendToJournal(records, size);
}

void removeJournal() {
  // A document still modified afterwards (Don't Save, then a cancelled Open) no longer
  // has spans from its base: a journal it starts again starts with a snapshot.
  editor.unjournaled = ChangedSpans{};
  editor.unjournaled.whole = editor.modified;
  if (!editor.journal.open) return;
  bool scheduled = editor.journal.writeScheduled;
  editor.journal = JournalState{};
  editor.journal.writeScheduled = scheduled;
  endJournalFile(true);
}

void finishJournal() {
  writeJournalNow();
  drainJournalWriter();
}
