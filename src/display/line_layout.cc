#include "display/line_layout.h"

#include <cstdio>
#include <cstdlib>

#include "display/display_rows.h"
#include "platform/core_foundation.h"
#include "platform/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

constexpr uint64_t kStackCopyLimit = 512;

[[noreturn]] void outOfMemory(const char* what) {
  fprintf(stderr, "Brimlet: bellek yetersiz (%s)\n", what);
  abort();
}

// A new line from `length` UTF-8 bytes with the text attributes; owned by the caller.
// Bytes that are not UTF-8 (never the case for the text) lay out as an empty line.
CTLineRef makeLine(const uint8_t* bytes, uint64_t length) {
  id string = makeStringFromBytes(bytes, length);
  if (!string) string = makeString("");
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(nullptr, reinterpret_cast<CFStringRef>(string), editor.textAttributes);
  CTLineRef line = CTLineCreateWithAttributedString(attributed);
  if (attributed) CFRelease(attributed);
  return line;
}

CTLineRef makeLineOfRange(uint64_t start, uint64_t length) {
  uint8_t* bytes = copyRangeToNewBuffer(start, length);
  CTLineRef line = makeLine(bytes, length);
  free(bytes);
  return line;
}

void growCacheFor(uint64_t row) {
  LineCache& cache = editor.lineCache;
  if (row + 1 <= cache.count) return;
  uint64_t count = cache.count == 0 ? 256 : cache.count;
  while (count < row + 1) count *= 2;
  void* grown = realloc(cache.entries, count * sizeof(CTLineRef));
  if (!grown) outOfMemory("realloc");
  cache.entries = static_cast<CTLineRef*>(grown);
  for (uint64_t i = cache.count; i < count; ++i) cache.entries[i] = nullptr;
  cache.count = count;
}

}  // namespace

CTLineRef layoutRow(uint64_t row) {
  growCacheFor(row);
  CTLineRef& slot = editor.lineCache.entries[row];
  if (slot) return slot;
  uint64_t start = rowStart(row);
  uint64_t length = rowLength(row);
  uint8_t stackBuffer[kStackCopyLimit];
  uint8_t* bytes = stackBuffer;
  if (length > kStackCopyLimit) {
    bytes = static_cast<uint8_t*>(malloc(length));
    if (!bytes) outOfMemory("malloc");
  }
  copyOut(start, length, bytes);
  slot = makeLine(bytes, length);
  if (bytes != stackBuffer) free(bytes);
  LineCache& cache = editor.lineCache;
  if (cache.filledStart >= cache.filledEnd) {
    cache.filledStart = row;
    cache.filledEnd = row + 1;
  } else {
    if (row < cache.filledStart) cache.filledStart = row;
    if (row + 1 > cache.filledEnd) cache.filledEnd = row + 1;
  }
  return slot;
}

CTLineRef layoutRowIfValid(uint64_t row) {
  if (!editor.documentView || row >= rowCount()) return nullptr;
  return layoutRow(row);
}

double prefixWidth(uint64_t start, uint64_t count) {
  if (count == 0) return 0;
  uint64_t row = rowOfOffset(start);
  CTLineRef line = nullptr;
  if (rowStart(row) == start && count <= rowLength(row)) line = layoutRowIfValid(row);
  if (line) {
    CFIndex units = static_cast<CFIndex>(utf16UnitsOfRange(start, count));
    return CTLineGetOffsetForStringIndex(line, units, nullptr);
  }
  CTLineRef temporary = makeLineOfRange(start, count);
  double width = temporary ? CTLineGetTypographicBounds(temporary, nullptr, nullptr, nullptr) : 0;
  if (temporary) CFRelease(temporary);
  return width;
}

uint64_t offsetForX(uint64_t row, double x) {
  uint64_t n = rowLength(row);
  if (!(x > 0) || n == 0) return 0;
  uint64_t start = rowStart(row);
  CTLineRef line = layoutRowIfValid(row);
  if (line) {
    CFIndex index = CTLineGetStringIndexForPosition(line, CGPoint{x, 0});
    if (index < 1) return 0;
    return bytesOfUtf16Units(start, n, static_cast<uint64_t>(index));
  }
  // No view yet: measure on a temporary line.
  uint8_t* copy = copyRangeToNewBuffer(start, n);
  id string = makeStringFromBytes(copy, n);
  free(copy);
  if (!string) return 0;
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(nullptr, reinterpret_cast<CFStringRef>(string), editor.textAttributes);
  CTLineRef temporary = CTLineCreateWithAttributedString(attributed);
  uint64_t count = 0;
  CFIndex index = temporary ? CTLineGetStringIndexForPosition(temporary, CGPoint{x, 0}) : 0;
  if (index >= 1) {
    CFIndex used = 0;
    CFStringGetBytes(reinterpret_cast<CFStringRef>(string), CFRange{0, index}, kCFStringEncodingUTF8, 0,
                     false, nullptr, 0, &used);
    count = used > 0 ? static_cast<uint64_t>(used) : 0;
  }
  if (temporary) CFRelease(temporary);
  if (attributed) CFRelease(attributed);
  return count < n ? count : n;
}

uint64_t offsetForPoint(double x, double y) {
  double top = y - 4;
  if (top < 0) top = 0;
  uint64_t rows = rowCount();
  double band = editor.lineHeight > 0 ? top / editor.lineHeight : 0;
  uint64_t row = band < static_cast<double>(rows) ? static_cast<uint64_t>(band) : rows - 1;
  if (row >= rows) row = rows - 1;
  double left = x - 4;
  if (left < 0) left = 0;
  return rowStart(row) + offsetForX(row, left);
}

void dropCachedRow(uint64_t row) {
  if (row >= editor.lineCache.count) return;
  CTLineRef& slot = editor.lineCache.entries[row];
  if (slot) {
    CFRelease(slot);
    slot = nullptr;
  }
}

void dropCachedRowsFrom(uint64_t row) {
  // Only the filled range is visited: a large document's cache has many
  // slots, and edits empty them from the edited row on at every keystroke.
  LineCache& cache = editor.lineCache;
  uint64_t end = cache.filledEnd < cache.count ? cache.filledEnd : cache.count;
  for (uint64_t r = row > cache.filledStart ? row : cache.filledStart; r < end; ++r) dropCachedRow(r);
  if (row < cache.filledEnd) cache.filledEnd = row;
}

void dropCachedRowsBelow(uint64_t row) {
  LineCache& cache = editor.lineCache;
  uint64_t end = cache.filledEnd < cache.count ? cache.filledEnd : cache.count;
  if (row < end) end = row;
  for (uint64_t r = cache.filledStart; r < end; ++r) dropCachedRow(r);
  if (row > cache.filledStart) cache.filledStart = row;
}
