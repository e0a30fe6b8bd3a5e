// Shared set-up for the text engine tests: a fresh editor state per test and
// readers that turn the text store into plain strings and vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/frameworks/core_foundation.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

// Every test starts from the state of a freshly started process.
class TextTest : public testing::Test {
 protected:
  void SetUp() override { initEditorState(); }
  void TearDown() override { releaseEditorState(); }
};

// The whole text as a string, read through copyOut.
inline std::string textString() {
  std::string out(textLength(), '\0');
  copyOut(0, out.size(), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// Makes `text` the whole text.
inline void setText(const std::string& text) {
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Inserts `text` at `offset` with insertBytes.
inline void insertString(uint64_t offset, const std::string& text) {
  insertBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Line starts of `text` as the line index must hold them.
inline std::vector<uint64_t> expectedLineStarts(const std::string& text) {
  std::vector<uint64_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

// The line index as a vector, read through lineStart.
inline std::vector<uint64_t> actualLineStarts() {
  std::vector<uint64_t> starts;
  for (uint64_t line = 0; line < editor.lineCount; ++line) starts.push_back(lineStart(line));
  return starts;
}

// Characters (bytes outside 0x80-0xBF) of a string.
inline uint64_t charCount(const std::string& s) {
  uint64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Empties and frees the layout cache (releasing what it holds).
inline void releaseLineCache() {
  for (uint64_t i = 0; i < editor.lineCache.count; ++i)
    if (editor.lineCache.entries[i]) CFRelease(editor.lineCache.entries[i]);
  free(editor.lineCache.entries);
  editor.lineCache.entries = nullptr;
  editor.lineCache.count = 0;
  editor.lineCache.filledStart = 0;
  editor.lineCache.filledEnd = 0;
}

// A layout cache of `slots` rows, every slot holding a real runtime object,
// so that dropping a row releases a live object.
inline void fillLineCache(uint64_t slots) {
  releaseLineCache();
  editor.lineCache.entries = static_cast<CTLineRef*>(calloc(slots, sizeof(CTLineRef)));
  editor.lineCache.count = slots;
  for (uint64_t i = 0; i < slots; ++i)
    editor.lineCache.entries[i] = reinterpret_cast<CTLineRef>(msgs(cls("NSObject"), "new"));
  editor.lineCache.filledStart = 0;
  editor.lineCache.filledEnd = slots;
}

// Rows whose cache slot was emptied, as "first-last" ranges joined by commas.
inline std::string droppedRows() {
  std::string out;
  uint64_t i = 0;
  while (i < editor.lineCache.count) {
    if (editor.lineCache.entries[i]) {
      ++i;
      continue;
    }
    uint64_t j = i;
    while (j + 1 < editor.lineCache.count && !editor.lineCache.entries[j + 1]) ++j;
    if (!out.empty()) out += ",";
    out += std::to_string(i) + "-" + std::to_string(j);
    i = j + 1;
  }
  return out;
}
