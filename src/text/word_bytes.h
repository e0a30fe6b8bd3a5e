// The word test of double clicks and word motion, on single UTF-8 bytes.
//
// ASCII letters, digits and the underscore are word bytes, and so is every
// byte of 0x80 and above: each byte of a non-ASCII character counts, so a run
// of word bytes always begins and ends on a character boundary.
#pragma once

#include <cstdint>

// True when `b` belongs to a word.
bool isWordByte(uint8_t b);
