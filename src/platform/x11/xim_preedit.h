// The text an X input method is composing (its preedit string), as the XIM
// preedit callbacks describe it: code points, changed by draws that count
// characters, and a caret between them. Always 0 <= caret <= text.size().
// Nothing here talks to X or to the view; gnustep_xim.cc feeds it.
#pragma once

#if !defined(__APPLE__)

#include <cstdint>
#include <string>

struct XimPreedit {
  std::u32string text;
  uint64_t caret;
  bool active;  // between a preedit start and its done
};

// A preedit start: an empty composition begins.
void preeditStart(XimPreedit& preedit);
// A preedit done: the composition is over and empty.
void preeditDone(XimPreedit& preedit);
// A preedit draw: the `changeLength` characters from `changeFirst` become
// `inserted` (`insertedLength` code points; null with `keepText` when only
// the look of those characters changed, so they stay), and the caret goes to
// `caret`. Out-of-range numbers from the input method are clamped.
void preeditDraw(XimPreedit& preedit, int64_t caret, int64_t changeFirst, int64_t changeLength,
                 const char32_t* inserted, uint64_t insertedLength, bool keepText);
// Caret motions of a preedit caret callback (XIMCaretDirection values);
// returns the new position, which the input method reads back.
enum class PreeditMotion { Forward, Backward, Absolute, LineStart, LineEnd, Other };
uint64_t preeditMoveCaret(XimPreedit& preedit, PreeditMotion motion, int64_t position);
// The preedit text as UTF-8 (code points that are no characters are dropped).
std::string preeditUtf8(const XimPreedit& preedit);
// UTF-16 units of the text before the caret.
uint64_t preeditCaretUnits(const XimPreedit& preedit);

#endif
