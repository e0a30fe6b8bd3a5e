#include "search/find.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <vector>

#include "search/find_query.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

inline uint8_t fold(uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 0x20) : b; }

// The text as up to two runs of bytes: before the gap, then after it.
struct Spans {
  const uint8_t* a;
  uint64_t aLength;
  const uint8_t* b;
  uint64_t bLength;
  uint64_t size() const { return aLength + bLength; }
  const uint8_t* at(uint64_t offset) const { return offset < aLength ? a + offset : b + (offset - aLength); }
  // Bytes that follow `offset` in the same run.
  uint64_t runFrom(uint64_t offset) const { return offset < aLength ? aLength - offset : size() - offset; }
};

Spans textSpans() {
  return Spans{editor.storage, editor.gapStart, editor.storage + editor.gapStart + editor.gapLength,
               editor.capacity - editor.gapStart - editor.gapLength};
}

// The pattern with its capitals folded: what text bytes are compared with after folding.
struct Folded {
  uint8_t inlineBytes[64];
  uint8_t* bytes;
  explicit Folded(const uint8_t* pattern, uint64_t length)
      : bytes(length <= sizeof inlineBytes ? inlineBytes : static_cast<uint8_t*>(allocOrDie(length))) {
    for (uint64_t i = 0; i < length; i++) bytes[i] = fold(pattern[i]);
  }
  ~Folded() {
    if (bytes != inlineBytes) free(bytes);
  }
  Folded(const Folded&) = delete;
  Folded& operator=(const Folded&) = delete;
};

// Whether the `length` bytes at `offset` (all inside the text) equal the folded pattern.
bool matchesAt(const Spans& text, uint64_t offset, const uint8_t* folded, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const uint8_t* p = text.at(offset + done);
    uint64_t run = text.runFrom(offset + done);
    uint64_t n = run < length - done ? run : length - done;
    for (uint64_t i = 0; i < n; i++)
      if (fold(p[i]) != folded[done + i]) return false;
    done += n;
  }
  return true;
}

// The scan for a first byte. A lower-case letter l is found in both cases
// by one comparison: x | 0x20 equals l only for x = l and x = l - 0x20. Any
// other byte is found as it is (mask 0).
struct FirstByte {
  uint8_t value;
  uint8_t mask;
  explicit FirstByte(uint8_t folded) : value(folded), mask(folded >= 'a' && folded <= 'z' ? 0x20 : 0) {}
  bool hits(uint8_t x) const { return static_cast<uint8_t>(x | mask) == value; }
};

#if defined(__SSE2__)
// Bit i set where byte i of the 64 at p, with `mask` ORed in, equals `value`.
inline uint64_t hits64(const uint8_t* p, __m128i value, __m128i mask) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; i++) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    bits |= static_cast<uint64_t>(
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x, mask), value))))
            << (16 * i);
  }
  return bits;
}
#endif

// First position in [p, end) holding the first byte, or end.
const uint8_t* scanForward(const uint8_t* p, const uint8_t* end, FirstByte first) {
  if (first.mask == 0) {
    const void* hit = memchr(p, first.value, static_cast<size_t>(end - p));
    return hit ? static_cast<const uint8_t*>(hit) : end;
  }
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi8(static_cast<char>(first.value));
  const __m128i mask = _mm_set1_epi8(static_cast<char>(first.mask));
  while (end - p >= 64) {
    if (uint64_t bits = hits64(p, value, mask)) return p + __builtin_ctzll(bits);
    p += 64;
  }
#else
  // Eight bytes at a time: a byte of x ^ v is zero where the byte matches.
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t value = ones * first.value, mask = ones * first.mask;
  while (end - p >= 8) {
    uint64_t x;
    memcpy(&x, p, 8);
    uint64_t y = (x | mask) ^ value;
    if ((y - ones) & ~y & highs) break;  // a hit in these eight bytes
    p += 8;
  }
#endif
  while (p < end && !first.hits(*p)) p++;
  return p;
}

// Whether the `length` bytes at p (contiguous) equal the folded pattern.
inline bool equalFolded(const uint8_t* p, const uint8_t* folded, uint64_t length) {
  for (uint64_t i = 0; i < length; i++)
    if (fold(p[i]) != folded[i]) return false;
  return true;
}

#if defined(__x86_64__)
// findInRun's scan, 64 starts at a time, on processors with AVX2. Returns
// where it stopped: at a match, or with fewer than 64 starts left.
__attribute__((target("avx2"))) const uint8_t* findInRunWide(const uint8_t* p, const uint8_t* end,
                                                             const uint8_t* folded, uint64_t length,
                                                             bool* matched) {
  const uint8_t firstValue = folded[0], lastValue = folded[length - 1];
  const uint8_t firstMask = FirstByte(firstValue).mask, lastMask = FirstByte(lastValue).mask;
  const __m256i fv = _mm256_set1_epi8(static_cast<char>(firstValue));
  const __m256i fm = _mm256_set1_epi8(static_cast<char>(firstMask));
  const __m256i lv = _mm256_set1_epi8(static_cast<char>(lastValue));
  const __m256i lm = _mm256_set1_epi8(static_cast<char>(lastMask));
  const uint64_t distance = length - 1;
  *matched = false;
  while (end - p >= 64) {
    const __m256i* head = reinterpret_cast<const __m256i*>(p);
    const __m256i* tail = reinterpret_cast<const __m256i*>(p + distance);
    __m256i a = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(head), fm), fv),
                                 _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(tail), lm), lv));
    __m256i b = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(head + 1), fm), fv),
                                 _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(tail + 1), lm), lv));
    uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
    while (bits) {
      const uint8_t* q = p + __builtin_ctzll(bits);
      if (equalFolded(q + 1, folded + 1, length - 1)) {
        *matched = true;
        return q;
      }
      bits &= bits - 1;
    }
    p += 64;
  }
  return p;
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");
#endif

// First match starting in [p, end) whose whole length lies in memory the
// caller may read (p + length - 1 for the last start), or end. Both ends of
// the pattern are compared at once, so few places get the full check, and
// those are checked without leaving the scan.
const uint8_t* findInRun(const uint8_t* p, const uint8_t* end, const uint8_t* folded, uint64_t length) {
  FirstByte first(folded[0]), last(folded[length - 1]);
  const uint64_t distance = length - 1;
#if defined(__x86_64__)
  if (hasAvx2) {
    bool matched;
    p = findInRunWide(p, end, folded, length, &matched);
    if (matched) return p;
  }
#endif
#if defined(__SSE2__)
  const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first.value));
  const __m128i firstMask = _mm_set1_epi8(static_cast<char>(first.mask));
  const __m128i lastValue = _mm_set1_epi8(static_cast<char>(last.value));
  const __m128i lastMask = _mm_set1_epi8(static_cast<char>(last.mask));
  while (end - p >= 32) {
    const __m128i* head = reinterpret_cast<const __m128i*>(p);
    const __m128i* tail = reinterpret_cast<const __m128i*>(p + distance);
    __m128i a = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(head), firstMask), firstValue),
                              _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(tail), lastMask), lastValue));
    __m128i b = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(head + 1), firstMask), firstValue),
                              _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(tail + 1), lastMask), lastValue));
    uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(a)) | static_cast<uint32_t>(_mm_movemask_epi8(b))
                                                                      << 16;
    while (bits) {
      const uint8_t* q = p + __builtin_ctz(bits);
      if (equalFolded(q + 1, folded + 1, length - 1)) return q;
      bits &= bits - 1;
    }
    p += 32;
  }
#endif
  for (; p < end; p++)
    if (first.hits(*p) && last.hits(p[distance]) && equalFolded(p + 1, folded + 1, length - 1)) return p;
  return end;
}

// Last position in [begin, p) holding the first byte, or null.
const uint8_t* scanBackward(const uint8_t* begin, const uint8_t* p, FirstByte first) {
  if (first.mask == 0) {
    const void* hit = memrchr(begin, first.value, static_cast<size_t>(p - begin));
    return static_cast<const uint8_t*>(hit);
  }
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi8(static_cast<char>(first.value));
  const __m128i mask = _mm_set1_epi8(static_cast<char>(first.mask));
  while (p - begin >= 64) {
    const uint8_t* q = p - 64;
    if (uint64_t bits = hits64(q, value, mask)) return q + 63 - __builtin_clzll(bits);
    p = q;
  }
#endif
  while (p > begin) {
    --p;
    if (first.hits(*p)) return p;
  }
  return nullptr;
}

// First match starting in [start, last], where last is the final offset a match can start at.
uint64_t spansForward(const Spans& text, const uint8_t* folded, uint64_t length, uint64_t start) {
  if (length == 0 || length > text.size() || start > text.size() - length) return kNoMatch;
  const uint64_t last = text.size() - length;
  FirstByte first(folded[0]);
  uint64_t s = start;
  while (s <= last) {
    // Within the run that holds s: first the starts whose whole match lies in
    // the run, then those that reach past it into the next.
    const uint8_t* run = text.at(s);
    uint64_t span = text.runFrom(s);
    uint64_t inside = span >= length ? span - length + 1 : 0;
    if (inside > last - s + 1) inside = last - s + 1;
    const uint8_t* found = inside ? findInRun(run, run + inside, folded, length) : run;
    if (found != run + inside) return s + static_cast<uint64_t>(found - run);
    uint64_t rest = span < last - s + 1 ? span : last - s + 1;
    for (uint64_t at = s + inside; at < s + rest;) {
      const uint8_t* hit = scanForward(run + (at - s), run + rest, first);
      if (hit == run + rest) break;
      uint64_t candidate = s + static_cast<uint64_t>(hit - run);
      if (matchesAt(text, candidate, folded, length)) return candidate;
      at = candidate + 1;
    }
    s += rest;
  }
  return kNoMatch;
}

// Last match starting before `limit`.
uint64_t spansBackward(const Spans& text, const uint8_t* folded, uint64_t length, uint64_t limit) {
  if (length == 0 || limit == 0 || length > text.size()) return kNoMatch;
  uint64_t end = text.size() - length + 1;  // candidates lie in [0, end)
  if (limit < end) end = limit;
  FirstByte first(folded[0]);
  while (end > 0) {
    // The run holding end - 1, from its start (or 0) up to end.
    uint64_t runStart = end - 1 < text.aLength ? 0 : text.aLength;
    const uint8_t* base = text.at(runStart);
    const uint8_t* hit = scanBackward(base, base + (end - runStart), first);
    if (!hit) {
      end = runStart;
      continue;
    }
    uint64_t candidate = runStart + static_cast<uint64_t>(hit - base);
    if (matchesAt(text, candidate, folded, length)) return candidate;
    end = candidate;
  }
  return kNoMatch;
}

// Appends bytes to the end of the text in blocks, so that the text store and
// its line index are touched once per block, not once per piece.
class TailWriter {
 public:
  ~TailWriter() { flush(); }
  void append(const uint8_t* bytes, uint64_t length) {
    if (length >= kBlock) {
      flush();
      insertBytes(textLength(), bytes, length);
      return;
    }
    if (used_ + length > kBlock) flush();
    memcpy(block_ + used_, bytes, length);
    used_ += length;
  }
  void flush() {
    if (used_) insertBytes(textLength(), block_, used_);
    used_ = 0;
  }

 private:
  static constexpr uint64_t kBlock = 64 * 1024;
  uint8_t block_[kBlock];
  uint64_t used_ = 0;
};

}  // namespace

uint64_t findForward(const uint8_t* pattern, uint64_t length, uint64_t start) {
  if (length == 0) return kNoMatch;
  Folded folded(pattern, length);
  return spansForward(textSpans(), folded.bytes, length, start);
}

uint64_t findForwardBefore(const uint8_t* pattern, uint64_t length, uint64_t start, uint64_t startLimit) {
  if (length == 0) return kNoMatch;
  // The text cut after the last byte a match starting before the limit can reach.
  Spans text = textSpans();
  if (startLimit < text.size() && text.size() - startLimit >= length) {
    uint64_t size = startLimit + length - 1;
    if (size <= text.aLength) {
      text.aLength = size;
      text.bLength = 0;
    } else {
      text.bLength = size - text.aLength;
    }
  }
  Folded folded(pattern, length);
  return spansForward(text, folded.bytes, length, start);
}

uint64_t findBackward(const uint8_t* pattern, uint64_t length, uint64_t limit) {
  if (length == 0) return kNoMatch;
  Folded folded(pattern, length);
  return spansBackward(textSpans(), folded.bytes, length, limit);
}

bool rangeMatches(uint64_t offset, const uint8_t* pattern, uint64_t length) {
  Spans text = textSpans();
  if (offset > text.size() || length > text.size() - offset) return false;
  if (length == 0) return true;
  Folded folded(pattern, length);
  return matchesAt(text, offset, folded.bytes, length);
}

uint64_t findInBuffer(const uint8_t* buffer, uint64_t size, const uint8_t* pattern, uint64_t length,
                      uint64_t start) {
  if (length == 0) return kNoMatch;
  Folded folded(pattern, length);
  return spansForward(Spans{buffer, size, nullptr, 0}, folded.bytes, length, start);
}

bool replaceAllMatches(const uint8_t* pattern, uint64_t length, const uint8_t* replacement,
                       uint64_t replacementLength) {
  if (length == 0) return false;
  Folded folded(pattern, length);
  uint64_t first = spansForward(textSpans(), folded.bytes, length, 0);
  if (first == kNoMatch) return false;
  const uint64_t caretBefore = editor.caret;

  // The old text from the first match on is taken out whole and written back
  // piece by piece at the end: every piece lands where the gap already is,
  // and no line start after it has to move.
  uint64_t tailLength = textLength() - first;
  uint8_t* oldTail = copyRangeToNewBuffer(first, tailLength);
  removeBytes(first, tailLength);
  {
    // The writer's block lives on the heap: it is larger than a stack frame should be.
    TailWriter* writer = new TailWriter;
    Spans old{oldTail, tailLength, nullptr, 0};
    uint64_t p = 0;
    for (uint64_t m = 0; (m = spansForward(old, folded.bytes, length, p)) != kNoMatch; p = m + length) {
      writer->append(oldTail + p, m - p);
      writer->append(replacement, replacementLength);
    }
    writer->append(oldTail + p, tailLength - p);
    delete writer;
  }

  // One undo step: Undo gives back the old text whole, Redo the new.
  recordReplace(first, oldTail, tailLength, textLength() - first, caretBefore,
                textLength());  // takes the block
  recomputeLongestLine();
  editor.caret = editor.anchor = textLength();
  return true;
}

bool replaceAllQueryMatches(FindQuery* query, const uint8_t* replacement, uint64_t replacementLength,
                            bool* timedOut) {
  *timedOut = false;
  if (query->asciiFold && !query->options.wholeWord)
    return replaceAllMatches(query->pattern, query->length, replacement, replacementLength);
  std::vector<FindMatch> matches;
  FindMatch m;
  for (uint64_t s = 0;; s = m.start + m.length) {
    FindResult r = findQueryForward(query, s, UINT64_MAX, &m);
    if (r == FindResult::TimedOut) {
      *timedOut = true;
      return false;
    }
    if (r == FindResult::None) break;
    matches.push_back(m);
  }
  if (matches.empty()) return false;
  const uint64_t caretBefore = editor.caret;
  const uint64_t first = matches.front().start;
  uint64_t tailLength = textLength() - first;
  uint8_t* oldTail = copyRangeToNewBuffer(first, tailLength);
  removeBytes(first, tailLength);
  {
    TailWriter* writer = new TailWriter;
    uint64_t p = 0;
    for (const FindMatch& match : matches) {
      writer->append(oldTail + p, match.start - first - p);
      writer->append(replacement, replacementLength);
      p = match.start - first + match.length;
    }
    writer->append(oldTail + p, tailLength - p);
    delete writer;
  }
  recordReplace(first, oldTail, tailLength, textLength() - first, caretBefore,
                textLength());  // takes the block
  recomputeLongestLine();
  editor.caret = editor.anchor = textLength();
  return true;
}
