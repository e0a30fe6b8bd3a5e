// The bytes of a recovery journal: a header naming the document and the text
// it started from, then records, each one edit of that text or a snapshot of
// the whole text. Nothing here touches a file or `editor` except
// replayJournal, which edits the text store through a caller's callbacks.
//
// Layout (little-endian, as the machine writes it; a journal never travels):
//   header: "BRIMJNL1", u32 header length, u32 version (1), u32 uid, u32 pid,
//     i64 creation time (s), u64 journal id (random), u32 encoding, u32 base kind, the base file's
//     identity (u64 device, inode, size; i64 mtime s, ns; i64 ctime s, ns;
//     u64 hash of its bytes), u32 path length, the path, u64 check of all before it.
//   record: u32 "BREC", u32 kind, u64 sequence (1, 2, ... in file order),
//     u64 offset, u64 bytes removed, u64 bytes inserted, u64 text length after,
//     the inserted bytes, u64 check of the record's head and bytes seeded with
//     the journal id (so a record copied from another journal is refused).
// A snapshot record replaces the whole text (offset 0, removed = the length
// before). What always holds for a journal that replays: every record's offset
// and removed bytes lie inside the text as it then is, and its length after is
// what applying it gives. Replay stops at the first record that is torn,
// damaged, out of order or out of range; the records before it stand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/editor_state.h"

// How the text a journal starts from is known.
enum JournalBaseKind : uint32_t {
  kJournalBaseEmpty = 0,  // the empty text (an untitled document)
  kJournalBaseFile = 1,   // the file at the path as `identity` describes it
  kJournalBaseNone = 2,   // not kept: only records after a snapshot count
};

// The file a journal starts from, as fstat saw it and with a hash of its bytes.
struct JournalIdentity {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t mtimeSeconds;
  int64_t mtimeNanoseconds;
  int64_t ctimeSeconds;
  int64_t ctimeNanoseconds;
  uint64_t hash;  // journalFileHash of the bytes
};

struct JournalHeader {
  uint32_t uid;
  uint32_t pid;
  int64_t created;
  uint64_t id;
  TextEncoding encoding;
  JournalBaseKind base;
  JournalIdentity identity;
  uint32_t pathLength;  // 0 for an untitled document
  char path[kPathCapacity];
};

inline constexpr uint32_t kJournalVersion = 1;
inline constexpr uint32_t kJournalRecordEdit = 1;
inline constexpr uint32_t kJournalRecordSnapshot = 2;
// Bytes of a record besides its inserted bytes.
inline constexpr uint64_t kJournalRecordHead = 48;
inline constexpr uint64_t kJournalRecordOverhead = kJournalRecordHead + 8;
// Room for any header.
inline constexpr uint64_t kJournalMaxHeader = 128 + kPathCapacity;

// A 64-bit hash of `length` bytes continuing from `seed` (0 to begin); one pass.
uint64_t journalHash(uint64_t seed, const uint8_t* bytes, uint64_t length);
// The base hash of a file's bytes fed in any pieces: journalHash over each
// kJournalHashChunk bytes in turn, so a reader may stream the file.
inline constexpr uint64_t kJournalHashChunk = 1u << 20;
struct JournalFileHasher {
  uint64_t hash;
  uint64_t inChunk;  // bytes of the current chunk taken so far
  uint8_t chunk[kJournalHashChunk];
};
void startFileHash(JournalFileHasher* hasher);
void addToFileHash(JournalFileHasher* hasher, const uint8_t* bytes, uint64_t length);
uint64_t finishFileHash(JournalFileHasher* hasher);

// Writes `header` to `out` (kJournalMaxHeader bytes); returns its length.
uint64_t encodeJournalHeader(const JournalHeader& header, uint8_t* out);
// Reads a header from the start of `bytes`; false when it is short, damaged or of another
// version. On success *length is its length.
bool parseJournalHeader(const uint8_t* bytes, uint64_t available, JournalHeader* header, uint64_t* length);

// A malloc'd record (the caller frees it) of `kind` with the `length` bytes copied in;
// its size in *size, or null when memory runs out. `journalId` is the header's id.
uint8_t* encodeJournalRecord(uint64_t journalId, uint32_t kind, uint64_t sequence, uint64_t offset,
                             uint64_t removed, const uint8_t* bytes, uint64_t length, uint64_t lengthAfter,
                             uint64_t* size);
// As encodeJournalRecord, writing the head into `head` (kJournalRecordHead bytes) and
// returning the check that follows the bytes, for a record whose bytes lie elsewhere.
uint64_t encodeJournalRecordHead(uint64_t journalId, uint32_t kind, uint64_t sequence, uint64_t offset,
                                 uint64_t removed, const uint8_t* bytes, uint64_t length,
                                 uint64_t lengthAfter, uint8_t* head);

// What replaying did: the records taken, the end of the last one (the length of the good
// prefix of the journal), whether a snapshot was among them, and whether bytes past
// `goodEnd` were left (a torn or damaged tail).
struct JournalReplay {
  uint64_t records;
  uint64_t goodEnd;
  uint64_t lastSequence;
  bool snapshot;
  bool damagedTail;
};

// Edits the text a journal is replayed into; each returns false to stop.
struct JournalSink {
  void* context;
  bool (*replace)(void* context, uint64_t offset, uint64_t removed, const uint8_t* bytes, uint64_t length);
  bool (*snapshot)(void* context, const uint8_t* bytes, uint64_t length);
};

// Replays the records of the journal `bytes` (its header of `headerLength` bytes with
// the id `journalId` already parsed) onto a text of `textLength` bytes. With
// `fromLastSnapshot` only the last snapshot and what follows it are applied (the
// base is not to be trusted); without it records before a snapshot apply too.
// Never reads outside `bytes`; stops at the first bad record.
JournalReplay replayJournal(const uint8_t* bytes, uint64_t length, uint64_t headerLength, uint64_t journalId,
                            uint64_t textLength, bool fromLastSnapshot, const JournalSink& sink);
