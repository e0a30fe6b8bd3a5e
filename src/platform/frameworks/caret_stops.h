// Where a caret may stand in a run of text, as the system's text rules have
// them: between extended grapheme clusters (a flag, an emoji with its skin
// tone or joiners, a letter with its combining marks, a Hangul syllable of
// jamo), never inside one. On Linux the rules are Pango's (its log attributes);
// on macOS, Core Foundation's composed character sequences.
#pragma once

#include <cstdint>

// flags[i] for a caret before byte i of the text (for characters that start there).
inline constexpr uint8_t kCaretStopBit = 1;
// At a caret stop: Backspace there removes only the last character of the
// cluster before it (scripts edited a mark at a time), not the whole cluster.
inline constexpr uint8_t kBackspaceDeletesCharacterBit = 2;

// Fills flags[0..length] (length + 1 bytes, owned by the caller) for the `length`
// bytes of valid UTF-8 at `bytes`: kCaretStopBit at 0, at length and before every
// cluster, kBackspaceDeletesCharacterBit where it applies; 0 everywhere else.
void textCaretStops(const uint8_t* bytes, uint64_t length, uint8_t* flags);
