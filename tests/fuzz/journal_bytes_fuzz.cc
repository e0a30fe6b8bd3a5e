// Replaying arbitrary journal bytes into the real text store. The first byte
// picks the form: even, the rest is a journal as it stands; odd, the rest
// describes edits that are made into a well-formed journal (the real format)
// and then cut or given a flipped byte where the input says. Whatever the
// bytes, the replay reads nothing outside them, the text store ends as a
// plain model of the records taken says, only whole valid records count, and
// a journal left intact gives back every one of its records.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/journal_format.h"
#include "fuzz_check.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

struct Model {
  std::string text;
  std::vector<std::string> states;  // after each record taken
};

bool modelReplace(void* context, uint64_t offset, uint64_t removed, const uint8_t* bytes, uint64_t length) {
  Model* m = static_cast<Model*>(context);
  FUZZ_CHECK(offset <= m->text.size() && removed <= m->text.size() - offset);
  m->text.replace(offset, removed, reinterpret_cast<const char*>(bytes), length);
  removeBytes(offset, removed);
  insertBytes(offset, bytes, length);
  m->states.push_back(m->text);
  return true;
}

bool modelSnapshot(void* context, const uint8_t* bytes, uint64_t length) {
  Model* m = static_cast<Model*>(context);
  m->text.assign(reinterpret_cast<const char*>(bytes), length);
  replaceAllText(bytes, length);
  m->states.push_back(m->text);
  return true;
}

std::string storedText() {
  std::string out(textLength(), '\0');
  copyOut(0, out.size(), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

uint64_t take(const uint8_t*& at, const uint8_t* end, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = 0; i < bytes && at < end; i++) value = value << 8 | *at++;
  return value;
}

// A well-formed journal from the input: each step is an edit of the model text or a snapshot.
std::string buildJournal(const uint8_t* at, const uint8_t* end, std::vector<std::string>* states,
                         uint64_t* headerLength) {
  JournalHeader h = {};
  h.id = take(at, end, 4);
  h.base = kJournalBaseEmpty;
  std::string bytes(kJournalMaxHeader, '\0');
  bytes.resize(encodeJournalHeader(h, reinterpret_cast<uint8_t*>(bytes.data())));
  *headerLength = bytes.size();
  std::string text;
  uint64_t sequence = 0;
  while (at < end && states->size() < 64) {
    uint8_t op = static_cast<uint8_t>(take(at, end, 1));
    uint64_t length = take(at, end, 1) % 24;
    std::string inserted(reinterpret_cast<const char*>(at), std::min<uint64_t>(length, end - at));
    at += inserted.size();
    uint32_t kind = op % 5 == 0 ? kJournalRecordSnapshot : kJournalRecordEdit;
    uint64_t offset = 0, removed = text.size();
    if (kind == kJournalRecordEdit) {
      offset = text.empty() ? 0 : (op * 7u) % (text.size() + 1);
      removed = (op >> 4) % (text.size() - offset + 1);
      text.replace(offset, removed, inserted);
    } else {
      text = inserted;
    }
    uint64_t size = 0;
    uint8_t* record = encodeJournalRecord(h.id, kind, ++sequence, kind == kJournalRecordEdit ? offset : 0,
                                          removed, reinterpret_cast<const uint8_t*>(inserted.data()),
                                          inserted.size(), text.size(), &size);
    bytes.append(reinterpret_cast<char*>(record), size);
    free(record);
    states->push_back(text);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  releaseEditorState();
  initEditorState();
  const uint8_t* end = data + size;
  std::vector<std::string> built;
  std::string journal;
  bool intact = false;
  uint64_t builtHeader = 0;
  if (data[0] % 2 == 0) {
    journal.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    const uint8_t* at = data + 1;
    uint64_t damage = take(at, end, 3);
    journal = buildJournal(at, end, &built, &builtHeader);
    intact = damage % 3 == 0;
    if (damage % 3 == 1 && !journal.empty()) journal.resize(damage / 3 % journal.size());
    if (damage % 3 == 2 && !journal.empty())
      journal[damage / 3 % journal.size()] ^= static_cast<char>(1 + damage % 255);
  }
  // A copy of exactly the journal's length, so that any read past it is caught.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(journal.size() ? journal.size() : 1));
  memcpy(bytes, journal.data(), journal.size());
  JournalHeader header;
  uint64_t headerLength = 0;
  bool parsed = parseJournalHeader(bytes, journal.size(), &header, &headerLength);
  if (intact) FUZZ_CHECK(parsed && headerLength == builtHeader);
  if (parsed) {
    FUZZ_CHECK(headerLength <= journal.size() && header.pathLength < kPathCapacity);
    FUZZ_CHECK(strlen(header.path) == header.pathLength);
    for (bool fromLastSnapshot : {false, true}) {
      releaseEditorState();
      initEditorState();
      Model model;
      JournalSink sink = {&model, modelReplace, modelSnapshot};
      JournalReplay r =
          replayJournal(bytes, journal.size(), headerLength, header.id, 0, fromLastSnapshot, sink);
      FUZZ_CHECK(r.records == model.states.size());
      FUZZ_CHECK(r.goodEnd >= headerLength && r.goodEnd <= journal.size());
      FUZZ_CHECK(r.damagedTail == (r.goodEnd < journal.size()));
      FUZZ_CHECK(storedText() == model.text);
      if (fromLastSnapshot && r.records > 0) FUZZ_CHECK(r.snapshot);
      if (!fromLastSnapshot && !built.empty()) {
        // What was taken is a prefix of the edits as they were made.
        FUZZ_CHECK(r.records <= built.size());
        for (uint64_t i = 0; i < r.records; i++) FUZZ_CHECK(model.states[i] == built[i]);
        if (intact) FUZZ_CHECK(r.records == built.size() && !r.damagedTail);
      }
    }
  }
  free(bytes);
  releaseEditorState();
  initEditorState();
  return 0;
}
