/*
 * Packs journal headers and records into bytes, checks them on the way back and replays the
 * records onto a text. Both sides meet in journalHash: an encoder writes its value behind the
 * bytes, and the reader computes it again before using them. Replay goes over the journal twice,
 * first to find the run of whole records and the last snapshot in it, then to hand them to the
 * sink's callbacks while following the text's length. The field order in the encoders and the
 * fixed offsets in the readers describe one layout, so they must change together.
 */
#include "files/journal_format.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'B', 'R', 'I', 'M', 'J', 'N', 'L', '1'};
constexpr char kRecordMagic[4] = {'B', 'R', 'E', 'C'};
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Each step can be undone, so two different inputs give two different results; 0 stays 0.
uint64_t mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return h;
}

// Takes the cursor by reference and moves it on, so a run of calls lays the fields out in order.
// memcpy, because a field may fall on an unaligned address.
void put32(uint8_t*& out, uint32_t value) {
  memcpy(out, &value, 4);
  out += 4;
}
void put64(uint8_t*& out, uint64_t value) {
  memcpy(out, &value, 8);
  out += 8;
}
uint32_t get32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, 4);
  return value;
}
uint64_t get64(const uint8_t* at) {
  uint64_t value;
  memcpy(&value, at, 8);
  return value;
}

// The fixed part of a header before the path.
constexpr uint64_t kHeaderFixed = 8 + 4 + 4 + 4 + 4 + 8 + 8 + 4 + 4 + 8 * 8 + 4;

// A record read from the journal, its bytes still in place.
struct RawRecord {
  uint32_t kind;
  uint64_t sequence;
  uint64_t offset;
  uint64_t removed;
  uint64_t length;
  uint64_t lengthAfter;
  const uint8_t* bytes;
  uint64_t end;  // offset in the journal just past the record
};

// Reads the record at `at`; false when it is torn, damaged or not a record.
bool readRecord(const uint8_t* journal, uint64_t journalLength, uint64_t at, uint64_t journalId,
                RawRecord* out) {
  // `at` must not lie past journalLength, or this subtraction would wrap; replayJournal calls only
  // with `at` below it.
  if (journalLength - at < kJournalRecordOverhead) return false;
  const uint8_t* head = journal + at;
  if (memcmp(head, kRecordMagic, 4) != 0) return false;
  RawRecord r;
  r.kind = get32(head + 4);
  r.sequence = get64(head + 8);
  r.offset = get64(head + 16);
  r.removed = get64(head + 24);
  r.length = get64(head + 32);
  r.lengthAfter = get64(head + 40);
  if (r.kind != kJournalRecordEdit && r.kind != kJournalRecordSnapshot) return false;
  // Compared by subtraction, since adding to a damaged length could overflow. With 200 bytes in
  // the journal and a record at 100, 44 inserted bytes still fit (100 - 56) and 45 do not.
  if (r.length > journalLength - at - kJournalRecordOverhead) return false;
  r.bytes = head + kJournalRecordHead;
  // The same chain as in encodeJournalRecordHead: the id seeds the hash of the head, which seeds
  // the hash of the bytes.
  uint64_t check = journalHash(journalHash(journalId, head, kJournalRecordHead), r.bytes, r.length);
  if (get64(r.bytes + r.length) != check) return false;
  r.end = at + kJournalRecordOverhead + r.length;
  *out = r;
  return true;
}

}  // namespace

// Of 45 bytes, the first 32 go through the lanes, the next 8 through the word loop and the last 5
// through the zero-padded tail. Changing any constant or step here makes existing journals fail
// their checks.
uint64_t journalHash(uint64_t seed, const uint8_t* bytes, uint64_t length) {
  // Four lanes over 32-byte blocks, so the multiplications overlap.
  uint64_t lanes[4] = {seed ^ 0x243F6A8885A308D3ull, seed ^ 0x13198A2E03707344ull,
                       seed ^ 0xA4093822299F31D0ull, seed ^ 0x082EFA98EC4E6C89ull};
  uint64_t i = 0;
  for (; i + 32 <= length; i += 32) {
    for (int lane = 0; lane < 4; lane++) {
      uint64_t word = get64(bytes + i + 8 * lane);
      lanes[lane] = (lanes[lane] ^ word) * kMultiplier;
      lanes[lane] ^= lanes[lane] >> 32;
    }
  }
  // Each lane is altered differently before the xor, so equal lanes do not simply cancel out.
  uint64_t h = mix(lanes[0]) ^ mix(lanes[1] + 1) * 3 ^ mix(lanes[2] + 2) * 5 ^ mix(lanes[3] + 3) * 7;
  for (; i + 8 <= length; i += 8) h = mix((h ^ get64(bytes + i)) * kMultiplier);
  uint64_t tail = 0;
  if (i < length) memcpy(&tail, bytes + i, length - i);
  // The length is mixed in because the padding hides it: "ab" and "ab" followed by a zero byte
  // give the same tail word.
  return mix((h ^ tail ^ (length << 56)) * kMultiplier ^ length);
}

void startFileHash(JournalFileHasher* hasher) {
  hasher->hash = 0;
  hasher->inChunk = 0;
}

// Chunk borders depend only on the position in the file, not on how the caller cuts it. Two pieces
// of 700,000 bytes: the second gives 348,576 bytes to complete the first chunk of 1,048,576, and
// its other 351,424 wait in the next one.
void addToFileHash(JournalFileHasher* hasher, const uint8_t* bytes, uint64_t length) {
  while (length > 0) {
    uint64_t take = kJournalHashChunk - hasher->inChunk;
    if (take > length) take = length;
    // Only at a chunk border may the caller's bytes be hashed directly; otherwise the bytes
    // already waiting in `chunk` have to come first.
    if (hasher->inChunk == 0 && take == kJournalHashChunk) {
      hasher->hash = journalHash(hasher->hash, bytes, take);  // a whole chunk in place
    } else {
      memcpy(hasher->chunk + hasher->inChunk, bytes, take);
      hasher->inChunk += take;
      if (hasher->inChunk == kJournalHashChunk) {
        hasher->hash = journalHash(hasher->hash, hasher->chunk, kJournalHashChunk);
        hasher->inChunk = 0;
      }
    }
    bytes += take;
    length -= take;
  }
}

// Hashes the last, shorter chunk if there is one. An empty file has none, so its hash stays 0.
uint64_t finishFileHash(JournalFileHasher* hasher) {
  if (hasher->inChunk > 0) hasher->hash = journalHash(hasher->hash, hasher->chunk, hasher->inChunk);
  hasher->inChunk = 0;
  return hasher->hash;
}

uint64_t encodeJournalHeader(const JournalHeader& header, uint8_t* out) {
  uint8_t* at = out;
  memcpy(at, kMagic, 8);
  at += 8;
  // A path that would not fit is left out whole, which gives a header without a path instead of
  // one cut short.
  uint32_t pathLength = header.pathLength < kPathCapacity ? header.pathLength : 0;
  // The length counts the whole header, its check included: a path of 10 bytes gives 116 + 10 + 8
  // = 134.
  uint32_t length = static_cast<uint32_t>(kHeaderFixed + pathLength + 8);
  put32(at, length);
  put32(at, kJournalVersion);
  put32(at, header.uid);
  put32(at, header.pid);
  put64(at, static_cast<uint64_t>(header.created));
  put64(at, header.id);
  put32(at, static_cast<uint32_t>(header.encoding));
  put32(at, header.base);
  const JournalIdentity& id = header.identity;
  put64(at, id.device);
  put64(at, id.inode);
  put64(at, id.size);
  put64(at, static_cast<uint64_t>(id.mtimeSeconds));
  put64(at, static_cast<uint64_t>(id.mtimeNanoseconds));
  put64(at, static_cast<uint64_t>(id.ctimeSeconds));
  put64(at, static_cast<uint64_t>(id.ctimeNanoseconds));
  put64(at, id.hash);
  put32(at, pathLength);
  memcpy(at, header.path, pathLength);
  at += pathLength;
  put64(at, journalHash(0, out, static_cast<uint64_t>(at - out)));
  return static_cast<uint64_t>(at - out);
}

bool parseJournalHeader(const uint8_t* bytes, uint64_t available, JournalHeader* header, uint64_t* length) {
  // The shortest header, one without a path, has 124 bytes; with that many present, the fixed
  // fields below can be read.
  if (available < kHeaderFixed + 8 || memcmp(bytes, kMagic, 8) != 0) return false;
  uint64_t total = get32(bytes + 8);
  if (total < kHeaderFixed + 8 || total > available || total > kJournalMaxHeader) return false;
  if (get32(bytes + 12) != kJournalVersion) return false;
  uint32_t pathLength = get32(bytes + kHeaderFixed - 4);
  // The path length is bounded first, then must agree with the total, so the path ends exactly
  // where the check begins.
  if (pathLength >= kPathCapacity || kHeaderFixed + pathLength + 8 != total) return false;
  uint64_t sum = journalHash(0, bytes, total - 8);
  if (get64(bytes + total - 8) != sum) return false;
  uint32_t encoding = get32(bytes + 40);
  uint32_t base = get32(bytes + 44);
  // Ranges are checked before the casts below, so no value outside the enums gets into the header.
  if (encoding > Latin1 || base > kJournalBaseNone) return false;
  const uint8_t* path = bytes + kHeaderFixed;
  // A zero byte inside the path would make C string calls see a shorter name than the one stored.
  if (memchr(path, '\0', pathLength)) return false;
  // Filled in a local first, so the caller's header stays untouched when parsing fails.
  JournalHeader h;
  h.uid = get32(bytes + 16);
  h.pid = get32(bytes + 20);
  h.created = static_cast<int64_t>(get64(bytes + 24));
  h.id = get64(bytes + 32);
  h.encoding = static_cast<TextEncoding>(encoding);
  h.base = static_cast<JournalBaseKind>(base);
  const uint8_t* id = bytes + 48;
  h.identity.device = get64(id);
  h.identity.inode = get64(id + 8);
  h.identity.size = get64(id + 16);
  h.identity.mtimeSeconds = static_cast<int64_t>(get64(id + 24));
  h.identity.mtimeNanoseconds = static_cast<int64_t>(get64(id + 32));
  h.identity.ctimeSeconds = static_cast<int64_t>(get64(id + 40));
  h.identity.ctimeNanoseconds = static_cast<int64_t>(get64(id + 48));
  h.identity.hash = get64(id + 56);
  h.pathLength = pathLength;
  memcpy(h.path, path, pathLength);
  h.path[pathLength] = '\0';
  *header = h;
  *length = total;
  return true;
}

uint64_t encodeJournalRecordHead(uint64_t journalId, uint32_t kind, uint64_t sequence, uint64_t offset,
                                 uint64_t removed, const uint8_t* bytes, uint64_t length,
                                 uint64_t lengthAfter, uint8_t* head) {
  uint8_t* at = head;
  memcpy(at, kRecordMagic, 4);
  at += 4;
  put32(at, kind);
  put64(at, sequence);
  put64(at, offset);
  put64(at, removed);
  put64(at, length);
  put64(at, lengthAfter);
  // The head must be complete by now, as the hash covers all 48 bytes of it.
  return journalHash(journalHash(journalId, head, kJournalRecordHead), bytes, length);
}

uint8_t* encodeJournalRecord(uint64_t journalId, uint32_t kind, uint64_t sequence, uint64_t offset,
                             uint64_t removed, const uint8_t* bytes, uint64_t length, uint64_t lengthAfter,
                             uint64_t* size) {
  uint8_t* record = static_cast<uint8_t*>(malloc(kJournalRecordOverhead + length));
  if (!record) return nullptr;
  // With nothing inserted, `bytes` may be null, which memcpy does not allow even for a length of
  // 0.
  if (length) memcpy(record + kJournalRecordHead, bytes, length);
  uint64_t check = encodeJournalRecordHead(journalId, kind, sequence, offset, removed,
                                           record + kJournalRecordHead, length, lengthAfter, record);
  memcpy(record + kJournalRecordHead + length, &check, 8);
  *size = kJournalRecordOverhead + length;
  return record;
}

JournalReplay replayJournal(const uint8_t* bytes, uint64_t length, uint64_t headerLength, uint64_t journalId,
                            uint64_t textLength, bool fromLastSnapshot, const JournalSink& sink) {
  // Until a record is applied, the good prefix is the header alone.
  JournalReplay result = {0, headerLength, 0, false, false};
  if (headerLength > length) {
    result.goodEnd = length;
    return result;
  }
  // First the whole records in order, and where the last snapshot among them starts.
  uint64_t at = headerLength;
  uint64_t start = headerLength;
  uint64_t wholeEnd = headerLength;
  uint64_t sequence = 0;
  bool anySnapshot = false;
  RawRecord r;
  // Sequences must run from 1 without a gap: after 1, 2, 4 the run ends behind 2, even if the
  // record numbered 4 is whole.
  while (at < length && readRecord(bytes, length, at, journalId, &r) && r.sequence == sequence + 1) {
    if (r.kind == kJournalRecordSnapshot) {
      start = at;
      anySnapshot = true;
    }
    sequence = r.sequence;
    at = r.end;
    wholeEnd = at;
  }
  // Without a snapshot nothing can be applied, and any bytes behind the header count as a damaged
  // tail, whole records included.
  if (fromLastSnapshot && !anySnapshot) {
    result.damagedTail = result.goodEnd < length;
    return result;
  }
  if (!fromLastSnapshot) start = headerLength;
  // Then each of them applied, as long as it fits the text as it then is.
  at = start;
  result.goodEnd = start;
  uint64_t text = textLength;
  while (at < wholeEnd) {
    // The result can be ignored: the first pass has already accepted each record up to wholeEnd.
    readRecord(bytes, length, at, journalId, &r);
    bool ok;
    if (r.kind == kJournalRecordSnapshot) {
      ok = r.offset == 0 && r.lengthAfter == r.length && sink.snapshot(sink.context, r.bytes, r.length);
      if (ok) result.snapshot = true;
    } else {
      // The offset is checked first so that text - offset cannot wrap, and the sink is called only
      // when all checks hold. In a text of 100 bytes, offset 90 with 20 removed is refused; with 5
      // removed and 8 inserted the length after must be 103.
      ok = r.offset <= text && r.removed <= text - r.offset && r.lengthAfter == text - r.removed + r.length &&
           sink.replace(sink.context, r.offset, r.removed, r.bytes, r.length);
    }
    // The refused record stays behind goodEnd, so a caller that cuts the journal there drops it
    // and what follows.
    if (!ok) break;
    text = r.lengthAfter;
    result.records++;
    result.lastSequence = r.sequence;
    at = r.end;
    result.goodEnd = at;
  }
  result.damagedTail = result.goodEnd < length;
  return result;
}
