// The three encodings a file may have on disk, and the conversions between
// them and the UTF-8 text that the document always holds in memory.
//
// Nothing here allocates or touches `editor`: every function works on byte
// arrays owned by the caller. The Windows-1254 mapping is total (every byte
// maps to one code point, all of them at most U+FFFF) and one to one, so the
// encoder can invert it exactly. What a valid UTF-8 character is, and its
// decoding and encoding, come from text/utf8 (decodeUtf8Char, isValidUtf8,
// encodeUtf8), shared with the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/editor_state.h"
#include "text/utf8.h"

// Utf8 when `bytes` are valid UTF-8; else Latin1 when any byte is 0x81, 0x8D, 0x8E, 0x8F,
// 0x90 or 0x9D; else Windows1254.
TextEncoding detectEncoding(const uint8_t* bytes, uint64_t length);

// The check and detection a load needs: false when `bytes` hold a zero byte;
// otherwise true with detectEncoding's answer in *encoding.
bool detectTextEncoding(const uint8_t* bytes, uint64_t length, TextEncoding* encoding);

// For bytes that are not valid UTF-8: Latin1 when any byte is 0x81, 0x8D, 0x8E, 0x8F,
// 0x90 or 0x9D, else Windows1254 (detectEncoding without its validation).
TextEncoding singleByteEncodingOf(const uint8_t* bytes, uint64_t length);

// Bytes that singleByteToUtf8 writes for these Windows-1254 or Latin-1 bytes.
uint64_t singleByteUtf8Length(const uint8_t* bytes, uint64_t length, TextEncoding encoding);

// singleByteEncodingOf's answer, with singleByteUtf8Length's for it in *utf8Length, from one pass.
TextEncoding singleByteEncodingAndLength(const uint8_t* bytes, uint64_t length, uint64_t* utf8Length);

// Code point of a Windows-1254 byte; the seven unassigned bytes give the C1 control of the same value.
uint32_t windows1254ToCodePoint(uint8_t byte);

// The Windows-1254 byte whose code point is `codePoint`, in *byte; false when there is none.
// Gives the same byte as trying 0x80..0xFF in ascending order with windows1254ToCodePoint.
bool codePointToWindows1254(uint32_t codePoint, uint8_t* byte);

// Converts `length` Windows-1254 or Latin-1 bytes to UTF-8 in `out`, which must hold
// singleByteUtf8Length bytes (3 * length always do); returns the number of bytes written. `encoding` is
// Windows1254 or Latin1.
uint64_t singleByteToUtf8(const uint8_t* bytes, uint64_t length, TextEncoding encoding, uint8_t* out);

// The same conversion in place: the first `length` bytes of `block` are converted to
// the `utf8Length` bytes (singleByteUtf8Length's answer) that then fill `block`, which
// must hold that many. Works from the end, where the output never overtakes the input;
// vectorised where the processor allows, with the same result.
void singleByteToUtf8InPlace(uint8_t* block, uint64_t length, uint64_t utf8Length, TextEncoding encoding);

// The same for a part of a block: the bytes [inputStart, inputEnd) become the UTF-8
// [outputStart, outputEnd) (outputStart >= inputStart, outputEnd - outputStart their
// singleByteUtf8Length), written from the end; nothing outside [inputStart, outputEnd)
// is read or written, and [inputStart, outputStart) is left undefined.
// singleByteToUtf8InPlace is the case 0, length, 0, utf8Length.
void singleByteToUtf8Backward(uint8_t* block, uint64_t inputStart, uint64_t inputEnd, uint64_t outputStart,
                              uint64_t outputEnd, TextEncoding encoding);

// Encodes the UTF-8 `text` of `length` bytes into `encoding` (Windows1254 or Latin1), one byte
// per character, into `out` (room for `length` bytes); the byte count goes to *outLength.
// False when a character cannot be represented or the text is not valid UTF-8 (out then partial).
bool utf8ToSingleByte(const uint8_t* text, uint64_t length, TextEncoding encoding, uint8_t* out,
                      uint64_t* outLength);
