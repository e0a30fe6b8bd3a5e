/*
 * Classifies one byte by plain range checks, independent of the locale.
 */
#include "text/word_bytes.h"

bool isWordByte(uint8_t b) {
  if (b >= 0x80) return true;
  if (b >= '0' && b <= '9') return true;
  if (b >= 'A' && b <= 'Z') return true;
  if (b >= 'a' && b <= 'z') return true;
  return b == '_';
}
