// Passing text between NUL-terminated UTF-8 byte strings and platform strings.
//
// The string class and selectors are looked up on first use and kept in
// `editor`. Paths travel in buffers of kPathCapacity bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/objc_msg.h"

// Autoreleased string from NUL-terminated UTF-8 `text` (never null). Bytes that are not
// UTF-8 (a file name is bytes) each show as U+FFFD, so the string is never nil.
id makeString(const char* text);
// Autoreleased string from `length` UTF-8 bytes; nil when they are not valid UTF-8.
id makeStringFromBytes(const void* bytes, size_t length);
// malloc'd NUL-terminated UTF-8 copy of `string` (nil gives ""), length in *outLength;
// null with *outLength untouched when memory runs out. The caller frees it.
char* copyUtf8(id string, size_t* outLength);
// Copies the UTF-8 form of `string` into `buffer` when it is non-empty and shorter than
// `capacity`; otherwise leaves the buffer untouched and returns false.
bool copyPathString(id string, char* buffer, size_t capacity);
