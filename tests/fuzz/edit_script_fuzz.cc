// An edit script against the text engine: each input byte (with the next one
// as its argument where it needs one) is a user's step: typing, pasting, the
// keyboard's own deletion, motion and selection commands, a click, Undo, Redo.
// After every step the text store's invariants are walked and the text, caret
// and selection are compared with a plain string that the step was applied to.
//
// The model knows nothing of how edits group for undo. It keeps every text the
// document has shown since the last change of direction; Undo must go back to
// one of the earlier ones (exactly as it was), Redo must bring back exactly the
// text the matching Undo left, and both stacks must be empty when the model says
// there is nothing to take back or to replay.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "input/keyboard.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"

namespace {

const char* const kPieces[] = {
    "a", "Z", " ", "\n", "\xC3\xA7", "\xC4\xB1", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
constexpr unsigned kPieceCount = sizeof kPieces / sizeof kPieces[0];

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct Model {
  std::string text;
  uint64_t caret = 0, anchor = 0;
  std::vector<std::string> history;  // texts shown, oldest first; history[at] is now
  size_t at = 0;
  std::vector<size_t> redo;  // for each Undo not yet redone, where it came from

  uint64_t prev(uint64_t p) const {
    if (p == 0) return 0;
    uint64_t q = p - 1;
    while (q > 0 && isContinuation(text[q])) q--;
    return q;
  }
  uint64_t next(uint64_t p) const {
    if (p >= text.size()) return text.size();
    uint64_t q = p + 1;
    while (q < text.size() && isContinuation(text[q])) q++;
    return q;
  }
  uint64_t lineStartOf(uint64_t p) const {
    size_t newline = p == 0 ? std::string::npos : text.rfind('\n', p - 1);
    return newline == std::string::npos ? 0 : newline + 1;
  }
  uint64_t lineEndOf(uint64_t p) const {
    size_t newline = text.find('\n', p);
    return newline == std::string::npos ? text.size() : newline;
  }
  // The character boundary at or before `p`.
  uint64_t boundary(uint64_t p) const {
    p = std::min<uint64_t>(p, text.size());
    while (p > 0 && p < text.size() && isContinuation(text[p])) p--;
    return p;
  }

  // A new text after an edit: what was undone can no longer be redone.
  void changed() {
    history.resize(at + 1);
    history.push_back(text);
    at++;
    redo.clear();
  }
  void removeRange(uint64_t from, uint64_t to) {
    text.erase(from, to - from);
    caret = anchor = from;
    changed();
  }
  void deleteSelection() {
    if (caret != anchor) removeRange(std::min(caret, anchor), std::max(caret, anchor));
  }
  void type(const std::string& piece) {
    deleteSelection();
    text.insert(caret, piece);
    caret = anchor = caret + piece.size();
    changed();
  }
};

std::string engineText() {
  std::string out(textLength(), '\0');
  copyOut(0, out.size(), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

void typeIntoEngine(const std::string& piece) {
  insertAtCaret(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
}

void command(const char* name) { FUZZ_CHECK(runKeyboardCommand(name)); }

void compare(const Model& model) {
  checkTextInvariants();
  FUZZ_CHECK(engineText() == model.text);
  FUZZ_CHECK(editor.caret == model.caret);
  FUZZ_CHECK(editor.anchor == model.anchor);
  FUZZ_CHECK(editor.redoStack.count == model.redo.size());
  if (model.at == 0) FUZZ_CHECK(editor.undoStack.count == 0);
}

// Undo and Redo put the caret where their group says; the model takes it from the
// engine once it is known to be a caret of the new text.
void adoptCaret(Model* model) {
  FUZZ_CHECK(editor.caret == editor.anchor);
  FUZZ_CHECK(editor.caret <= model->text.size());
  FUZZ_CHECK(model->boundary(editor.caret) == editor.caret);
  model->caret = model->anchor = editor.caret;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  initEditorState();
  Model model;
  model.history.push_back("");
  for (size_t i = 0; i < size; i++) {
    uint8_t step = data[i];
    uint8_t argument = i + 1 < size ? data[i + 1] : 0;
    switch (step % 16) {
      case 0:
      case 1:
      case 2: {  // typing one character
        std::string piece = kPieces[argument % kPieceCount];
        i++;
        typeIntoEngine(piece);
        model.type(piece);
        break;
      }
      case 3: {  // pasting several
        std::string piece;
        for (unsigned k = 0; k < 1u + argument % 5; k++) piece += kPieces[(argument + k * 3) % kPieceCount];
        i++;
        typeIntoEngine(piece);
        model.type(piece);
        break;
      }
      case 4:
        command("deleteBackward:");
        if (model.caret != model.anchor)
          model.deleteSelection();
        else if (model.caret > 0)
          model.removeRange(model.prev(model.caret), model.caret);
        break;
      case 5:
        command("deleteForward:");
        if (model.caret != model.anchor)
          model.deleteSelection();
        else if (model.caret < model.text.size())
          model.removeRange(model.caret, model.next(model.caret));
        break;
      case 6:
        command("moveLeft:");
        if (model.caret == model.anchor)
          model.caret = model.prev(model.caret);
        else
          model.caret = std::min(model.caret, model.anchor);
        model.anchor = model.caret;
        break;
      case 7:
        command("moveRight:");
        if (model.caret == model.anchor)
          model.caret = model.next(model.caret);
        else
          model.caret = std::max(model.caret, model.anchor);
        model.anchor = model.caret;
        break;
      case 8:
        command("moveLeftAndModifySelection:");
        model.caret = model.prev(model.caret);
        break;
      case 9:
        command("moveRightAndModifySelection:");
        model.caret = model.next(model.caret);
        break;
      case 10:
        command(argument % 2 ? "moveToEndOfLineAndModifySelection:" : "moveToBeginningOfLine:");
        i++;
        if (argument % 2) {
          model.caret = model.lineEndOf(model.caret);
        } else {
          model.caret = model.anchor = model.lineStartOf(model.caret);
        }
        break;
      case 11:
        command("selectAll:");
        model.anchor = 0;
        model.caret = model.text.size();
        break;
      case 12: {  // a click, or a shift-click, at a character boundary
        uint64_t where = model.boundary(model.text.empty() ? 0 : argument % (model.text.size() + 1));
        bool extend = argument & 0x80;
        i++;
        setCaret(where, extend);
        model.caret = where;
        if (!extend) model.anchor = where;
        break;
      }
      case 13:
        command(argument % 2 ? "insertTab:" : "insertNewline:");
        i++;
        model.type(argument % 2 ? "\t" : "\n");
        break;
      case 14: {
        bool had = editor.undoStack.count > 0;
        performUndo();
        if (!had) break;
        // Back to the latest earlier text that equals what the engine shows now.
        std::string now = engineText();
        size_t back = model.at;
        while (back > 0 && model.history[back - 1] != now) back--;
        FUZZ_CHECK(back > 0);
        model.redo.push_back(model.at);
        model.at = back - 1;
        model.text = now;
        adoptCaret(&model);
        break;
      }
      case 15: {
        performRedo();
        if (model.redo.empty()) break;
        model.at = model.redo.back();
        model.redo.pop_back();
        model.text = model.history[model.at];
        FUZZ_CHECK(engineText() == model.text);
        adoptCaret(&model);
        break;
      }
    }
    compare(model);
  }
  releaseEditorState();
  return 0;
}
