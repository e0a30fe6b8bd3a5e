// UTF-8: the one definition of a valid character and every conversion the
// program makes between UTF-8 bytes, code points and UTF-16 counts.
//
// A valid character is 1 to 4 bytes in its shortest form, at most U+10FFFF
// and not a surrogate (U+D800 to U+DFFF). Every function works on a
// contiguous byte array owned by the caller; nothing allocates or keeps
// state, and nothing here reads the document (gap_buffer wraps these for
// ranges of the text).
#pragma once

#include <cstdint>

// True for a UTF-8 continuation byte (10xxxxxx); every other byte starts a character.
inline bool isContinuationByte(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length in bytes (1 to 4) of the valid UTF-8 character at `offset` (< length) of
// `bytes`, with its code point in *codePoint; 0 when it is not valid (*codePoint then undefined).
uint32_t decodeUtf8Char(const uint8_t* bytes, uint64_t length, uint64_t offset, uint32_t* codePoint);

// True when the whole of `bytes` decodes as UTF-8 with decodeUtf8Char (an empty array is
// valid). Vectorised where the processor allows; the answer is always the walk's.
bool isValidUtf8(const uint8_t* bytes, uint64_t length);

// Bytes (1 to 4) of the UTF-8 form of `codePoint` (<= 0x10FFFF).
inline uint32_t utf8EncodedLength(uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `codePoint` (<= 0x10FFFF) to `out` (room for 4 bytes); returns its length.
uint32_t encodeUtf8(uint32_t codePoint, uint8_t* out);

// Characters among the bytes: those outside 0x80-0xBF.
uint64_t countUtf8Characters(const uint8_t* bytes, uint64_t length);

// UTF-16 units of the characters that start among the bytes: one for each, two
// for a four-byte lead (F0-F7). Meant for valid UTF-8.
uint64_t utf16Length(const uint8_t* bytes, uint64_t length);

// Bytes taken by the whole characters that start among the first `units` UTF-16
// units of valid UTF-8 `bytes` (a unit inside a pair counts its whole character),
// at most `length`.
uint64_t utf8BytesOfUtf16Units(const uint8_t* bytes, uint64_t length, uint64_t units);

// Bytes taken by the characters that lie wholly within the first `units` UTF-16
// units of valid UTF-8 `bytes` (a unit inside a pair leaves its character out), at most `length`.
uint64_t utf8BytesOfWholeUtf16Units(const uint8_t* bytes, uint64_t length, uint64_t units);
