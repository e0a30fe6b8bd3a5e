/*
 * Marks the byte offsets where a caret may stand in a UTF-8 text. `flags` must have room for
 * length + 1 bytes, since the end offset has its own entry. Both versions clear it, mark the two
 * ends and then take cluster boundaries from the platform: Core Foundation on Apple systems, Pango
 * elsewhere. Only the Pango version sets the backspace bit.
 */
#include "platform/frameworks/caret_stops.h"

#include <cstring>
#include <vector>

#include "text/utf8.h"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>

void textCaretStops(const uint8_t* bytes, uint64_t length, uint8_t* flags) {
  memset(flags, 0, length + 1);
  flags[0] = flags[length] = kCaretStopBit;
  CFStringRef string = CFStringCreateWithBytesNoCopy(nullptr, bytes, static_cast<CFIndex>(length),
                                                     kCFStringEncodingUTF8, false, kCFAllocatorNull);
  // When no string can be made from the bytes, only the two ends stay marked.
  if (!string) return;
  CFIndex units = CFStringGetLength(string);
  uint64_t byte = 0;
  CFIndex unit = 0;
  while (unit < units && byte < length) {
    CFRange cluster = CFStringGetRangeOfComposedCharactersAtIndex(string, unit);
    CFIndex end = cluster.location + cluster.length;
    while (unit < end && byte < length) {
      uint32_t codePoint = 0;
      uint32_t size = decodeUtf8Char(bytes, length, byte, &codePoint);
      byte += size ? size : 1;
      // Characters from 0x10000 up take two UTF-16 units, which keeps `unit` and `byte` in step.
      unit += codePoint >= 0x10000 ? 2 : 1;
    }
    flags[byte] |= kCaretStopBit;
  }
  CFRelease(string);
}

#else
#include <pango/pango.h>

void textCaretStops(const uint8_t* bytes, uint64_t length, uint8_t* flags) {
  memset(flags, 0, length + 1);
  flags[0] = flags[length] = kCaretStopBit;
  if (length == 0) return;
  uint64_t chars = countUtf8Characters(bytes, length);
  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(reinterpret_cast<const char*>(bytes), static_cast<int>(length), -1,
                      pango_language_get_default(), attrs.data(), static_cast<int>(chars + 1));
  // Advances at each character start and once more at the end, matching the extra entry in
  // `attrs`.
  uint64_t c = 0;
  for (uint64_t i = 0; i <= length; ++i) {
    if (i < length && isContinuationByte(bytes[i])) continue;
    const PangoLogAttr& a = attrs[c++];
    if (i == 0 || i == length || a.is_cursor_position) flags[i] |= kCaretStopBit;
    if (a.is_cursor_position && a.backspace_deletes_character) flags[i] |= kBackspaceDeletesCharacterBit;
  }
}
#endif
