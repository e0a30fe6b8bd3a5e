/*
 * Edits a composition held one code point per element, so the input method's character counts
 * index it directly. Draws and motions clamp their numbers to keep the caret inside the text. Both
 * conversions skip the same code points, so the UTF-16 caret offset agrees with the UTF-8 text.
 */
#include "platform/x11/xim_preedit.h"

#if !defined(__APPLE__)

#include "files/encodings.h"

namespace {

uint64_t clampTo(int64_t value, uint64_t limit) {
  if (value < 0) return 0;
  return static_cast<uint64_t>(value) > limit ? limit : static_cast<uint64_t>(value);
}

bool isCharacter(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

void preeditStart(XimPreedit& preedit) {
  preedit.text.clear();
  preedit.caret = 0;
  preedit.active = true;
}

void preeditDone(XimPreedit& preedit) {
  preedit.text.clear();
  preedit.caret = 0;
  preedit.active = false;
}

void preeditDraw(XimPreedit& preedit, int64_t caret, int64_t changeFirst, int64_t changeLength,
                 const char32_t* inserted, uint64_t insertedLength, bool keepText) {
  uint64_t size = preedit.text.size();
  uint64_t first = clampTo(changeFirst, size);
  // Limited to what follows first: with 5 characters, a change of 10 from 3 becomes 2.
  uint64_t length = clampTo(changeLength, size - first);
  // A null insertion without keepText deletes the range.
  if (!keepText)
    preedit.text.replace(first, length, inserted ? inserted : U"", inserted ? insertedLength : 0);
  // Clamped after the replacement, because the limit is the new text's size.
  preedit.caret = clampTo(caret, preedit.text.size());
  preedit.active = true;
}

uint64_t preeditMoveCaret(XimPreedit& preedit, PreeditMotion motion, int64_t position) {
  uint64_t size = preedit.text.size();
  switch (motion) {
    case PreeditMotion::Forward:
      if (preedit.caret < size) ++preedit.caret;
      break;
    case PreeditMotion::Backward:
      if (preedit.caret > 0) --preedit.caret;
      break;
    case PreeditMotion::Absolute:
      preedit.caret = clampTo(position, size);
      break;
    case PreeditMotion::LineStart:
      preedit.caret = 0;
      break;
    case PreeditMotion::LineEnd:
      preedit.caret = size;
      break;
    case PreeditMotion::Other:
      break;
  }
  return preedit.caret;
}

std::string preeditUtf8(const XimPreedit& preedit) {
  std::string out;
  // Four bytes is the longest UTF-8 form, so appending never reallocates.
  out.reserve(preedit.text.size() * 4);
  for (char32_t c : preedit.text) {
    if (!isCharacter(c)) continue;
    uint8_t bytes[4];
    uint32_t n = encodeUtf8(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

uint64_t preeditCaretUnits(const XimPreedit& preedit) {
  uint64_t units = 0;
  for (uint64_t i = 0; i < preedit.caret; ++i) {
    char32_t c = preedit.text[i];
    // Code points from U+10000 up take a surrogate pair: a caret after "a" and U+1F600 gives 3.
    if (isCharacter(c)) units += c >= 0x10000 ? 2 : 1;
  }
  return units;
}

#endif
