#include "search/find_query.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "search/find.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "text/gap_buffer.h"
#include "text/word_bytes.h"

namespace {

constexpr uint32_t kMatchLimit = 5000000;
// The first stretch a backward search looks at, doubled each time it finds nothing.
constexpr uint64_t kFirstBackwardChunk = 64u << 10;
// A search by a required literal looks at its progress every kWindowsPerCheck
// windows: past the time limit it stops, and where the literal occurs more
// often than once in kMinBytesPerWindow bytes the matcher alone is faster.
constexpr uint64_t kWindowsPerCheck = 256;
constexpr uint64_t kMinBytesPerWindow = 256;

// Where a byte of a word bytes' neighbour would break the word: a match must
// not start or end inside a word.
constexpr char kNotAfterWord[] = "(?<![0-9A-Za-z_\\x{80}-\\x{10ffff}])";
constexpr char kNotBeforeWord[] = "(?![0-9A-Za-z_\\x{80}-\\x{10ffff}])";

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The byte at a text offset (inside the text).
uint8_t textByte(uint64_t offset) { return byteAt(offset); }

// Moves `offset` back to the start of the character it lies in.
uint64_t characterStartAtOrBefore(uint64_t offset) {
  while (offset > 0 && offset < textLength() && isContinuation(textByte(offset))) offset--;
  return offset;
}

bool wordBoundaryBefore(uint64_t offset) { return offset == 0 || !isWordByte(textByte(offset - 1)); }
bool wordBoundaryAfter(uint64_t end) { return end >= textLength() || !isWordByte(textByte(end)); }

bool isAsciiFoldable(const uint8_t* pattern, uint64_t length, const FindOptions& options) {
  if (options.regex || options.matchCase) return false;
  for (uint64_t i = 0; i < length; i++) {
    if (pattern[i] >= 0x80) return false;
    if (options.turkish && (pattern[i] == 'i' || pattern[i] == 'I')) return false;
  }
  return true;
}

// The literal pattern as a regular expression: ASCII punctuation escaped, and with
// the Turkish fold each dotted or dotless i a pair of exact letters.
std::string escapeLiteral(const uint8_t* pattern, uint64_t length, const FindOptions& options) {
  std::string out;
  bool turkishPairs = options.turkish && !options.matchCase;
  for (uint64_t i = 0; i < length; i++) {
    uint8_t b = pattern[i];
    if (turkishPairs) {
      if (b == 'i' || (b == 0xC4 && i + 1 < length && pattern[i + 1] == 0xB0)) {
        out += "(?-i:i|\xC4\xB0)";  // i, İ
        if (b == 0xC4) i++;
        continue;
      }
      if (b == 'I' || (b == 0xC4 && i + 1 < length && pattern[i + 1] == 0xB1)) {
        out += "(?-i:I|\xC4\xB1)";  // I, ı
        if (b == 0xC4) i++;
        continue;
      }
    }
    bool plain = b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (!plain) out += '\\';
    out += static_cast<char>(b);
  }
  return out;
}

// The regular expression with each dotted or dotless i outside a character
// class, an escape, a quoted stretch or a group's name and options made a pair
// of exact letters, as escapeLiteral does: what the Turkish fold needs from a
// pattern PCRE2 otherwise folds as in English.
std::string pairTurkishLetters(const std::string& regex) {
  std::string out;
  const size_t n = regex.size();
  size_t i = 0;
  auto copyUntil = [&](char stop) {
    while (i < n && regex[i] != stop) out += regex[i++];
    if (i < n) out += regex[i++];
  };
  while (i < n) {
    char c = regex[i];
    if (c == '\\' && i + 1 < n) {
      char e = regex[i + 1];
      out += c;
      out += e;
      i += 2;
      if (e == 'Q') {  // quoted to \E
        size_t end = regex.find("\\E", i);
        end = end == std::string::npos ? n : end + 2;
        out.append(regex, i, end - i);
        i = end;
      } else if (i < n && regex[i] == '{') {  // \p{..}, \x{..}, \g{..}, \N{..}
        copyUntil('}');
      } else if ((e == 'k' || e == 'g') && i < n && (regex[i] == '<' || regex[i] == '\'')) {
        copyUntil(regex[i] == '<' ? '>' : '\'');
      }
      continue;
    }
    if (c == '[') {  // a class, whose first ] (after an optional ^) is a member
      out += regex[i++];
      if (i < n && regex[i] == '^') out += regex[i++];
      if (i < n && regex[i] == ']') out += regex[i++];
      while (i < n && regex[i] != ']') {
        if (regex[i] == '\\' && i + 1 < n) out += regex[i++];
        if (regex[i] == '[' && i + 1 < n && regex[i + 1] == ':') {  // [:alpha:]
          size_t end = regex.find(":]", i + 2);
          if (end != std::string::npos) {
            out.append(regex, i, end + 2 - i);
            i = end + 2;
            continue;
          }
        }
        out += regex[i++];
      }
      if (i < n) out += regex[i++];
      continue;
    }
    if (c == '(' && i + 1 < n && (regex[i + 1] == '?' || regex[i + 1] == '*')) {
      // Options, names and verbs up to where the group's own pattern begins.
      out += regex[i++];
      while (i < n && regex[i] != ')' && regex[i] != ':' && regex[i] != '>' && regex[i] != '=' &&
             regex[i] != '!' && regex[i] != '\'' && regex[i] != '|')
        out += regex[i++];
      if (i < n) out += regex[i++];
      continue;
    }
    if (c == 'i' || regex.compare(i, 2, "\xC4\xB0") == 0) {
      out += "(?-i:i|\xC4\xB0)";
      i += c == 'i' ? 1 : 2;
      continue;
    }
    if (c == 'I' || regex.compare(i, 2, "\xC4\xB1") == 0) {
      out += "(?-i:I|\xC4\xB1)";
      i += c == 'I' ? 1 : 2;
      continue;
    }
    out += regex[i++];
  }
  return out;
}

// Gives the query a required literal where it helps and the search by it is exact:
// the pattern cannot match a line end, the newline convention is '\n' (so `.`
// and the like never take one), and the matcher may start anywhere. A literal
// pattern with a first byte of its own is already found by the matcher's scan.
void planLiteral(FindQuery* query, const std::string& body, const FindOptions& options) {
  RequiredLiteral literal;
  if (!findRequiredLiteral(reinterpret_cast<const uint8_t*>(body.data()), body.size(), !options.matchCase,
                           &literal))
    return;
  uint32_t newline = 0, compiled = 0, firstType = 0;
  pcre2_pattern_info(query->code, PCRE2_INFO_NEWLINE, &newline);
  pcre2_pattern_info(query->code, PCRE2_INFO_ALLOPTIONS, &compiled);
  pcre2_pattern_info(query->code, PCRE2_INFO_FIRSTCODETYPE, &firstType);
  if (newline != PCRE2_NEWLINE_LF && newline != PCRE2_NEWLINE_ANYCRLF && newline != PCRE2_NEWLINE_ANY) return;
  if (compiled & (PCRE2_ANCHORED | PCRE2_DOTALL | PCRE2_EXTENDED | PCRE2_EXTENDED_MORE)) return;
  if (!options.regex && firstType == 1) return;
  query->literal = literal;
}

void setMessage(char* message, uint64_t size, const char* text) {
  if (message && size) snprintf(message, size, "%s", text);
}

pcre2_code* compile(const std::string& source, const FindOptions& options, int* error, PCRE2_SIZE* at) {
  uint32_t flags = PCRE2_UTF | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT;
  if (!options.matchCase) flags |= PCRE2_CASELESS;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), flags, error, at, nullptr);
}

// One run of the text: the bytes before the gap or after it, as text offsets [begin, end).
struct Run {
  const uint8_t* base;  // the byte at text offset `begin`
  uint64_t begin, end;
};

Run runHolding(uint64_t offset) {
  if (offset < editor.gapStart) return Run{editor.storage, 0, editor.gapStart};
  return Run{editor.storage + editor.gapStart + editor.gapLength, editor.gapStart, textLength()};
}

// Moves the gap back to `offset` (at or before it), a character start; only the bytes in between move.
void moveGapBackTo(uint64_t offset) {
  offset = characterStartAtOrBefore(offset);
  if (offset < editor.gapStart) moveGap(offset);
}

// One call of the matcher on `run` from text offset `s`, the subject ending at text
// offset `end`, for a match starting at or before `lastStart` (UINT64_MAX: anywhere).
// 1 for a match (in *match), 0 for none, -1 when the matcher gave up.
int matchInRun(FindQuery* query, const Run& run, uint64_t s, uint64_t end, uint64_t lastStart,
               FindMatch* match) {
  // The text is always valid UTF-8 (loading checks it, edits insert whole
  // characters) and runs end on character starts: the matcher need not check
  // it again, which would read the whole run on every call.
  uint32_t flags = PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK;
  if (run.begin > 0) flags |= PCRE2_NOTBOL;
  if (end < textLength()) flags |= PCRE2_NOTEOL;
  pcre2_set_offset_limit(query->context, lastStart == UINT64_MAX ? PCRE2_UNSET : lastStart - run.begin);
  int rc =
      pcre2_match(query->code, run.base, end - run.begin, s - run.begin, flags, query->data, query->context);
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc < 0) return -1;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(query->data);
  match->start = run.begin + ov[0];
  match->length = ov[1] - ov[0];
  return 1;
}

// A start after the gap needs the bytes a match may look back at in the same run.
void bringContextOver(FindQuery* query, uint64_t s) {
  if (s >= editor.gapStart && editor.gapStart > 0 && s - editor.gapStart < query->contextBytes)
    moveGapBackTo(s > query->contextBytes ? s - query->contextBytes : 0);
}

// A literal pattern's match is at most maxMatchBytes long, so a search of one
// run is exact for every start at least that far (and the look-ahead of Whole
// word) before the run's end; the starts nearer the gap are searched again
// after the gap has been moved back before them, which moves only those bytes.
FindResult literalForward(FindQuery* query, uint64_t s, uint64_t startLimit, FindMatch* match) {
  const uint64_t length = textLength();
  const uint64_t reach = query->maxMatchBytes + 4;
  for (int pass = 0; pass < 3 && s < startLimit; pass++) {
    bringContextOver(query, s);
    Run run = runHolding(s);
    uint64_t end = run.end;
    if (startLimit < length && startLimit + reach < end) {
      end = startLimit + reach;
      while (end < run.end && isContinuation(run.base[end - run.begin])) end++;
    }
    uint64_t safe = end == length ? length : (end > reach ? end - reach : 0);
    FindMatch m;
    int found = matchInRun(query, run, s, end, UINT64_MAX, &m);
    if (found < 0) return FindResult::TimedOut;
    if (found && m.start < safe) {
      if (m.start >= startLimit) return FindResult::None;
      *match = m;
      return FindResult::Found;
    }
    // No match starts before `safe`; the rest lies across the gap or past the limit.
    if (safe > s) s = safe;
    while (s < length && isContinuation(textByte(s))) s++;
    if (s >= startLimit || end != editor.gapStart) return FindResult::None;
    moveGapBackTo(s > query->contextBytes ? s - query->contextBytes : 0);
  }
  return FindResult::None;
}

// A regular expression may match any length, so the stretch from the start to
// the end of the text is made one run first: the gap goes to whichever side of
// it moves fewer bytes (none when the gap already lies before the start, as
// after typing there).
FindResult regexForward(FindQuery* query, uint64_t s, uint64_t startLimit, FindMatch* match) {
  const uint64_t length = textLength();
  if (s < editor.gapStart && editor.gapStart < length) {
    uint64_t before = s > query->contextBytes ? characterStartAtOrBefore(s - query->contextBytes) : 0;
    if (length - editor.gapStart < editor.gapStart - before)
      moveGap(length);
    else
      moveGap(before);
  }
  bringContextOver(query, s);
  Run run = runHolding(s);
  FindMatch m;
  int found = matchInRun(query, run, s, run.end, startLimit < length ? startLimit - 1 : UINT64_MAX, &m);
  if (found < 0) return FindResult::TimedOut;
  if (!found || m.start >= startLimit) return FindResult::None;
  *match = m;
  return FindResult::Found;
}

// The first '\n' at or after `offset`, or the text's length.
uint64_t newlineAtOrAfter(uint64_t offset) {
  const uint64_t length = textLength();
  while (offset < length) {
    Run run = runHolding(offset);
    const uint8_t* from = run.base + (offset - run.begin);
    const void* hit = memchr(from, '\n', run.end - offset);
    if (hit) return offset + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - from);
    offset = run.end;
  }
  return length;
}

// Just after the last '\n' in [low, high), or `low` when there is none.
uint64_t lineStartAfter(uint64_t low, uint64_t high) {
  while (high > low) {
    Run run = runHolding(high - 1);
    uint64_t from = run.begin > low ? run.begin : low;
    const uint8_t* base = run.base + (from - run.begin);
    const void* hit = memrchr(base, '\n', high - from);
    if (hit) return from + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - base) + 1;
    high = from;
  }
  return low;
}

// The matcher over the starts [a, b] of a query that cannot match a line end,
// a being a character start in the line that ends at `lineEnd` (its '\n', or
// the text's end). From any of these starts the matcher reads no further than
// lineEnd, and back no further than the query's context: the subject is the
// run holding that stretch and a byte after the '\n' (so that \Z does not take
// it for the last line end of the text), whose end then makes no difference.
// Only a line across the gap moves the gap, back before the stretch: the
// bytes between.
int matchWindow(FindQuery* query, uint64_t a, uint64_t b, uint64_t lineEnd, FindMatch* match) {
  const uint64_t length = textLength();
  const uint64_t from = a > query->contextBytes ? a - query->contextBytes : 0;
  const uint64_t gap = editor.gapStart;
  if (gap > from && gap <= lineEnd + 1 && gap < length) moveGapBackTo(from);
  Run run = runHolding(a);
  return matchInRun(query, run, a, run.end, b, match);
}

FindResult plainForward(FindQuery* query, uint64_t s, uint64_t startLimit, FindMatch* match) {
  return query->options.regex ? regexForward(query, s, startLimit, match)
                              : literalForward(query, s, startLimit, match);
}

// The search by the query's required literal. Every match holds an occurrence
// of the literal in the line where the match starts, at or after its start:
// so the first occurrence at or after `s` rules out every start before its
// line, and a window of starts from there to the occurrence is all the
// matcher must try; the next occurrence's window begins after this one.
FindResult literalLedForward(FindQuery* query, uint64_t s, uint64_t startLimit, double deadline,
                             FindMatch* match) {
  const uint64_t length = textLength();
  const RequiredLiteral& literal = query->literal;
  // A match starting before the limit holds its literal before that line's end.
  const uint64_t scanEnd = startLimit < length ? newlineAtOrAfter(startLimit - 1) : length;
  uint64_t covered = s;  // no match starts in [s, covered)
  uint64_t from = s;     // where the next occurrence is looked for
  uint64_t lineEnd = 0;  // the end of the line of the last occurrence
  bool lineKnown = false;
  for (uint64_t windows = 1;; windows++) {
    uint64_t h = findForwardBefore(literal.bytes, literal.length, from, scanEnd);
    if (h == kNoMatch) return FindResult::None;
    uint64_t a = covered;
    if (!lineKnown || h >= lineEnd) {
      a = lineStartAfter(covered, h);
      lineEnd = newlineAtOrAfter(h + literal.length);
      lineKnown = true;
    }
    if (a >= startLimit) return FindResult::None;
    uint64_t b = h < startLimit ? h : startLimit - 1;
    int found = matchWindow(query, a, b, lineEnd, match);
    if (found < 0) return FindResult::TimedOut;
    if (found) return FindResult::Found;
    if (b < h) return FindResult::None;
    covered = nextCharStart(h);
    from = h + 1;
    if (windows % kWindowsPerCheck == 0) {
      if (now() > deadline) return FindResult::TimedOut;
      if (covered - s < windows * kMinBytesPerWindow) return plainForward(query, covered, startLimit, match);
    }
  }
}

FindResult pcreForward(FindQuery* query, uint64_t start, uint64_t startLimit, double deadline,
                       FindMatch* match) {
  const uint64_t length = textLength();
  if (startLimit > length) startLimit = length;
  if (now() > deadline) return FindResult::TimedOut;
  // A gap inside a character would cut it in two runs.
  if (editor.gapStart > 0 && editor.gapStart < length && isContinuation(textByte(editor.gapStart)))
    moveGapBackTo(editor.gapStart);
  // Matches start on character starts: one inside a character looks from the next.
  uint64_t s = start;
  while (s < length && isContinuation(textByte(s))) s++;
  if (s >= startLimit) return FindResult::None;
  if (query->literal.length) return literalLedForward(query, s, startLimit, deadline, match);
  return plainForward(query, s, startLimit, match);
}

FindResult fastForward(FindQuery* query, uint64_t start, uint64_t startLimit, FindMatch* match) {
  uint64_t s = start;
  for (;;) {
    uint64_t m = findForwardBefore(query->pattern, query->length, s, startLimit);
    if (m == kNoMatch) return FindResult::None;
    if (!query->options.wholeWord || (wordBoundaryBefore(m) && wordBoundaryAfter(m + query->length))) {
      *match = FindMatch{m, query->length};
      return FindResult::Found;
    }
    s = m + 1;
  }
}

}  // namespace

bool compileFindQuery(FindQuery* query, const uint8_t* pattern, uint64_t length, FindOptions options,
                      char* message, uint64_t messageSize) {
  memset(query, 0, sizeof *query);
  if (length == 0) {
    setMessage(message, messageSize, "");
    return false;
  }
  std::string body = options.regex ? std::string(reinterpret_cast<const char*>(pattern), length)
                                   : escapeLiteral(pattern, length, options);
  int error = 0;
  PCRE2_SIZE at = 0;
  bool fast = isAsciiFoldable(pattern, length, options);
  if (!fast) {
    // The pattern alone first, so that a bad one is reported as the user wrote it.
    pcre2_code* alone = compile(body, options, &error, &at);
    if (!alone) {
      PCRE2_UCHAR reason[200];
      pcre2_get_error_message(error, reason, sizeof reason);
      char text[320];
      snprintf(text, sizeof text,
               pick("Geçersiz düzenli ifade (%llu. bayt): %s", "Bad regular expression (byte %llu): %s"),
               static_cast<unsigned long long>(at), reinterpret_cast<const char*>(reason));
      setMessage(message, messageSize, text);
      return false;
    }
    if (options.regex && options.turkish && !options.matchCase) {
      body = pairTurkishLetters(body);
      pcre2_code_free(alone);
      alone = compile(body, options, &error, &at);
      if (!alone) {
        setMessage(message, messageSize, pick("Geçersiz düzenli ifade", "Bad regular expression"));
        return false;
      }
    }
    if (options.wholeWord) {
      pcre2_code_free(alone);
      alone = compile(std::string(kNotAfterWord) + "(?:" + body + ")" + kNotBeforeWord, options, &error, &at);
      if (!alone) {
        setMessage(message, messageSize, pick("Geçersiz düzenli ifade", "Bad regular expression"));
        return false;
      }
    }
    query->code = alone;
    pcre2_jit_compile(query->code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
    query->data = pcre2_match_data_create_from_pattern(query->code, nullptr);
    query->context = pcre2_match_context_create(nullptr);
    uint32_t lookbehind = 0;
    pcre2_pattern_info(query->code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
    query->contextBytes = (static_cast<uint64_t>(lookbehind) + 1) * 4;
    // Every character of a literal matches a character of at most four bytes.
    uint64_t characters = 0;
    for (uint64_t i = 0; i < length; i++) characters += !isContinuation(pattern[i]);
    query->maxMatchBytes = characters * 4;
    // Runaway backtracking ends in the matcher's own limit well within the time limit.
    pcre2_set_match_limit(query->context, kMatchLimit);
    planLiteral(query, body, options);
  }
  query->options = options;
  query->asciiFold = fast;
  query->pattern = static_cast<uint8_t*>(allocOrDie(length));
  memcpy(query->pattern, pattern, length);
  query->length = length;
  setMessage(message, messageSize, "");
  return true;
}

void releaseFindQuery(FindQuery* query) {
  free(query->pattern);
  if (query->data) pcre2_match_data_free(query->data);
  if (query->context) pcre2_match_context_free(query->context);
  if (query->code) pcre2_code_free(query->code);
  memset(query, 0, sizeof *query);
}

FindResult findQueryForward(FindQuery* query, uint64_t start, uint64_t startLimit, FindMatch* match) {
  if (!query->pattern || start > textLength()) return FindResult::None;
  if (query->asciiFold) return fastForward(query, start, startLimit, match);
  return pcreForward(query, start, startLimit, now() + kSearchTimeLimit, match);
}

FindResult findQueryBackward(FindQuery* query, uint64_t limit, FindMatch* match) {
  if (!query->pattern || limit == 0) return FindResult::None;
  if (limit > textLength()) limit = textLength();
  if (query->asciiFold) {
    for (uint64_t before = limit;;) {
      uint64_t m = findBackward(query->pattern, query->length, before);
      if (m == kNoMatch) return FindResult::None;
      if (!query->options.wholeWord || (wordBoundaryBefore(m) && wordBoundaryAfter(m + query->length))) {
        *match = FindMatch{m, query->length};
        return FindResult::Found;
      }
      before = m;
    }
  }
  // Stretches before the limit, nearest first, each searched forward for its last match.
  const double deadline = now() + kSearchTimeLimit;
  uint64_t chunk = kFirstBackwardChunk;
  for (uint64_t high = limit; high > 0;) {
    uint64_t low = high > chunk ? characterStartAtOrBefore(high - chunk) : 0;
    bool found = false;
    for (uint64_t s = low;;) {
      FindMatch m;
      FindResult r = pcreForward(query, s, high, deadline, &m);
      if (r == FindResult::TimedOut) return r;
      if (r == FindResult::None) break;
      *match = m;
      found = true;
      s = nextCharStart(m.start);
    }
    if (found) return FindResult::Found;
    high = low;
    chunk *= 2;
  }
  return FindResult::None;
}

bool queryMatchesRange(FindQuery* query, uint64_t start, uint64_t length) {
  if (length == 0 || start > textLength() || length > textLength() - start) return false;
  FindMatch m;
  if (findQueryForward(query, start, start + 1, &m) != FindResult::Found) return false;
  return m.start == start && m.length == length;
}
