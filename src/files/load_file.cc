#include "files/load_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "files/background_load.h"
#include "files/encodings.h"
#include "files/interrupted_save.h"
#include "files/journal.h"
#include "files/piece_threads.h"
#include "files/read_whole.h"
#include "files/save_file.h"
#include "input/clipboard.h"
#include "input/input_method.h"
#include "platform/system/available_memory.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"
#include "shell/journal_offer.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

constexpr uint64_t kLoadGap = kTextBlockSpare;  // the gap a loaded text starts with

// The detail names the file ("<path>: <reason>"): a path given on the command
// line or dropped on the window is not on the screen anywhere else.
bool failOpenWith(const char* path, const char* detail) {
  char named[kPathCapacity + 256];
  snprintf(named, sizeof named, "%s: %s", path, detail);
  showError(editor.turkish ? "Dosya açılamadı." : "Could not open file.", named);
  return false;
}

// A size in bytes for an alert, in decimal units with one decimal as the file
// managers show it: "20.0 GB", or "20,0 GB" in Turkish.
void formatSize(uint64_t bytes, char* out, size_t capacity) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  unsigned unit = 0;
  while (value >= 999.95 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1000;
    unit++;
  }
  snprintf(out, capacity, "%.1f %s", value, kUnits[unit]);
  if (editor.turkish)
    if (char* point = strchr(out, '.')) *point = ',';
}

// The memory a load of `size` bytes needs: the text plus its line index, about 4
// bytes per line start. The lines are not known before the file is read, so the
// index is taken as one start per 64 bytes (lines of about 60 characters): size
// plus a sixteenth. A file of much shorter lines can still run short while it is
// indexed.
uint64_t memoryForLoad(uint64_t size) { return size + size / 16; }

// True when a file of `size` bytes fits in the memory free for this process; false
// after the alert naming both. Unknown free memory lets the load go ahead.
bool fitsInFreeMemory(const char* path, uint64_t size) {
  uint64_t free = 0;
  if (!availableMemoryForData(&free) || memoryForLoad(size) <= free) return true;
  char fileSize[32], freeSize[32], named[kPathCapacity + 256];
  formatSize(size, fileSize, sizeof fileSize);
  formatSize(free, freeSize, sizeof freeSize);
  if (editor.turkish) {
    snprintf(named, sizeof named, "%s: dosya %s, boş bellek %s.", path, fileSize, freeSize);
    showError("Dosyayı açmaya yetecek bellek yok.", named);
  } else {
    snprintf(named, sizeof named, "%s: the file is %s, %s of memory are free.", path, fileSize, freeSize);
    showError("Not enough memory to open the file.", named);
  }
  return false;
}

// Makes `block` (from readTextFile, `length` bytes of text and at
// least kLoadGap more, taken over) the text store with the gap at its end.
void adoptAsStorage(uint8_t* block, uint64_t length) {
  if (length > UINT64_MAX - kLoadGap) {
    static const char kTooLarge[] = "Brimlet: belge fazla büyük\n";
    ssize_t ignored = write(STDERR_FILENO, kTooLarge, sizeof kTooLarge - 1);
    (void)ignored;
    abort();
  }
  adoptTextBlock(block, length, length + kLoadGap);
}

// UTF-8 validation of a large text on a few threads: the text is cut where a
// character starts (a byte that is no continuation), so every character lies
// wholly in one piece, and the text is valid exactly when every piece is.
struct PiecedValidation {
  const uint8_t* bytes;
  uint64_t cuts[kMaxPieces + 1];
  bool valid[kMaxPieces];
};

void validatePiece(void* context, unsigned piece, uint64_t, uint64_t) {
  PiecedValidation* v = static_cast<PiecedValidation*>(context);
  v->valid[piece] = isValidUtf8(v->bytes + v->cuts[piece], v->cuts[piece + 1] - v->cuts[piece]);
}

bool isValidUtf8InPieces(const uint8_t* bytes, uint64_t length) {
  unsigned pieces = pieceCountFor(length);
  if (pieces == 1) return isValidUtf8(bytes, length);
  PiecedValidation v;
  v.bytes = bytes;
  for (unsigned k = 0; k <= pieces; k++) {
    uint64_t cut = pieceStart(length, pieces, k);
    // A character has at most three continuation bytes: a fourth in a row is a fault.
    for (int steps = 0; cut < length && isContinuationByte(bytes[cut]); steps++, cut++)
      if (steps == 3) return false;
    v.cuts[k] = cut;
  }
  runInPieces(length, pieces, validatePiece, &v);
  for (unsigned k = 0; k < pieces; k++)
    if (!v.valid[k]) return false;
  return true;
}

// The single-byte encoding and UTF-8 length of a large text, counted in pieces
// on a few threads: one Latin-1 mark in any piece makes the text Latin-1, and
// the pieces that saw none are then measured again as Latin-1.
struct PiecedCount {
  const uint8_t* bytes;
  TextEncoding encoding[kMaxPieces];
  uint64_t utf8Length[kMaxPieces];  // in the end, each piece's length in the text's encoding
};

void countPiece(void* context, unsigned piece, uint64_t begin, uint64_t end) {
  PiecedCount* c = static_cast<PiecedCount*>(context);
  c->encoding[piece] = singleByteEncodingAndLength(c->bytes + begin, end - begin, &c->utf8Length[piece]);
}

TextEncoding singleByteEncodingAndLengthInPieces(const uint8_t* bytes, uint64_t length, uint64_t* utf8Length,
                                                 PiecedCount* pieceLengths) {
  unsigned pieces = pieceCountFor(length);
  if (pieces == 1) return singleByteEncodingAndLength(bytes, length, utf8Length);
  PiecedCount& c = *pieceLengths;
  c.bytes = bytes;
  runInPieces(length, pieces, countPiece, &c);
  TextEncoding encoding = Windows1254;
  for (unsigned k = 0; k < pieces; k++)
    if (c.encoding[k] == Latin1) encoding = Latin1;
  uint64_t total = 0;
  for (unsigned k = 0; k < pieces; k++) {
    uint64_t begin = pieceStart(length, pieces, k), end = pieceStart(length, pieces, k + 1);
    if (c.encoding[k] != encoding)
      c.utf8Length[k] = singleByteUtf8Length(bytes + begin, end - begin, encoding);
    total += c.utf8Length[k];
  }
  *utf8Length = total;
  return encoding;
}

// The in-place conversion in pieces on a few threads. Piece k's bytes [I, I')
// become its UTF-8 [O, O'), with O >= I, and only the pieces before it write
// into its bytes, only into their first O - I (its head). The heads are copied
// aside first; then each piece converts the rest of its bytes from its end, as
// the whole text would be, and its head from the copy. Heads of more than an
// eighth of the text (a text of mostly high bytes) go the sequential way.
struct PiecedConversion {
  uint8_t* block;
  const uint8_t* heads;
  TextEncoding encoding;
  uint64_t input[kMaxPieces + 1], output[kMaxPieces + 1], headLength[kMaxPieces], headOffset[kMaxPieces];
};

void convertPiece(void* context, unsigned k, uint64_t, uint64_t) {
  PiecedConversion* c = static_cast<PiecedConversion*>(context);
  const uint8_t* head = c->heads + c->headOffset[k];
  uint64_t headOut = singleByteUtf8Length(head, c->headLength[k], c->encoding);
  singleByteToUtf8Backward(c->block, c->input[k] + c->headLength[k], c->input[k + 1], c->output[k] + headOut,
                           c->output[k + 1], c->encoding);
  singleByteToUtf8(head, c->headLength[k], c->encoding, c->block + c->output[k]);
}

void singleByteToUtf8InPieces(uint8_t* block, uint64_t length, uint64_t utf8Length, TextEncoding encoding,
                              const PiecedCount& pieceLengths) {
  unsigned pieces = pieceCountFor(length);
  PiecedConversion c;
  c.block = block;
  c.encoding = encoding;
  uint64_t heads = 0;
  c.output[0] = 0;
  for (unsigned k = 0; k <= pieces; k++) {
    c.input[k] = pieceStart(length, pieces, k);
    if (k < pieces) {
      c.output[k + 1] = c.output[k] + pieceLengths.utf8Length[k];
      uint64_t next = pieceStart(length, pieces, k + 1);
      c.headLength[k] = (c.output[k] < next ? c.output[k] : next) - c.input[k];
      c.headOffset[k] = heads;
      heads += c.headLength[k];
    }
  }
  uint8_t* copies =
      pieces > 1 && heads <= length / 8 ? static_cast<uint8_t*>(malloc(heads ? heads : 1)) : nullptr;
  if (!copies) {
    singleByteToUtf8InPlace(block, length, utf8Length, encoding);
    return;
  }
  for (unsigned k = 0; k < pieces; k++) memcpy(copies + c.headOffset[k], block + c.input[k], c.headLength[k]);
  c.heads = copies;
  runInPieces(length, pieces, convertPiece, &c);
  free(copies);
}

}  // namespace

bool failOpen(const char* path, int error) { return failOpenWith(path, strerror(error)); }

// Named as failOpen names it: nothing else on the screen says which file it was.
bool failNotText(const char* path) {
  char named[kPathCapacity + 256];
  snprintf(named, sizeof named, "%s: %s", path,
           editor.turkish ? "İkili (binary) dosyalar açılamaz." : "Binary files cannot be opened.");
  showError(editor.turkish ? "Dosya metin dosyası değil." : "File is not a text file.", named);
  return false;
}

bool adoptFileText(uint8_t* bytes, uint64_t length, bool knownNotUtf8, TextEncoding* outEncoding) {
  TextEncoding encoding = Utf8;
  if (!knownNotUtf8 && isValidUtf8InPieces(bytes, length)) {
    // The read buffer has room for the gap: it becomes the text store as it is.
    adoptAsStorage(bytes, length);
  } else {
    // Converted in place, in the read block grown to the exact size with the gap.
    uint64_t convertedLength = 0;
    PiecedCount pieceLengths;
    encoding = singleByteEncodingAndLengthInPieces(bytes, length, &convertedLength, &pieceLengths);
    uint8_t* grown = static_cast<uint8_t*>(realloc(bytes, static_cast<size_t>(convertedLength + kLoadGap)));
    if (!grown) {
      free(bytes);
      if (editor.turkish)
        showError("Dosya çözümlenemedi.", "Kodlama tespit edilemedi.");
      else
        showError("Could not decode file.", "Text encoding could not be detected.");
      return false;
    }
    if (pieceCountFor(length) > 1)
      singleByteToUtf8InPieces(grown, length, convertedLength, encoding, pieceLengths);
    else
      singleByteToUtf8InPlace(grown, length, convertedLength, encoding);
    adoptAsStorage(grown, convertedLength);
  }
  *outEncoding = encoding;
  return true;
}

void takeLoadedFile(const char* path, const struct stat& status, TextEncoding encoding) {
  // A paste still under way was asked for the document this one replaces.
  cancelPaste();
  clearUndoHistory();
  editor.encoding = encoding;
  size_t pathLength = strlen(path);            // < kPathCapacity, checked by loadFile
  memmove(editor.path, path, pathLength + 1);  // the caller may pass editor.path itself
  editor.hasPath = true;
  rememberFileStamp(status);
  editor.modified = false;
  editor.caret = 0;
  editor.anchor = 0;
  editor.markedStart = 0;
  editor.markedLength = 0;
}

namespace {

bool loadFileAs(const char* path, bool inBackground) {
  // A new load replaces the one under way, whose document comes back first.
  if (loadRunning()) cancelLoad();
  if (strlen(path) >= kPathCapacity) return failOpen(path, ENAMETOOLONG);
  // A save killed while it rewrote the file in place left the former bytes aside.
  offerInterruptedSave(path);

  // O_NONBLOCK: opening a FIFO (or some devices) for reading would otherwise wait
  // for a writer and hang the editor; such files are refused below anyway.
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failOpen(path, errno);

  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = errno;
    close(fd);
    return failOpen(path, error);
  }
  // A directory says so; a FIFO, a socket or a device is named for what it is not.
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return failOpen(path, EISDIR);
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return failOpenWith(path, editor.turkish ? "Normal bir dosya değil" : "Not a regular file");
  }
  // Refused before a byte is read: a file that does not fit would otherwise be
  // read until the kernel ends the process.
  if (status.st_size > 0 && !fitsInFreeMemory(path, static_cast<uint64_t>(status.st_size))) {
    close(fd);
    return false;
  }
  // A regular file is read with ordinary blocking reads.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // A large file shows its first stretch at once and loads the rest meanwhile.
  if (inBackground && static_cast<uint64_t>(status.st_size) >= kProgressiveMinimum)
    return startBackgroundLoad(path, fd, status);

  // The read stops at the first block holding a NUL: a large binary file is
  // refused without being read whole.
  uint64_t length = 0;
  bool hasNul = false;
  // A size of 0 need not mean empty: /proc/cpuinfo and the like make their
  // text as they are read, so such a file is read to its end.
  uint8_t* bytes = status.st_size == 0
                       ? readTextFileToEnd(fd, &length, &hasNul)
                       : readTextFile(fd, static_cast<uint64_t>(status.st_size), &length, &hasNul);
  if (!bytes) {
    int error = errno;
    close(fd);
    return failOpen(path, error);
  }
  close(fd);

  // The read already looked at every byte for a NUL.
  if (hasNul) {
    free(bytes);
    return failNotText(path);
  }

  TextEncoding encoding = Utf8;
  if (!adoptFileText(bytes, length, false, &encoding)) return false;
  takeLoadedFile(path, status, encoding);

  // longestLine was set with the line index.
  updateDocumentSize();
  invalidateAll();
  updateCaret();
  updateTitle();
  updateStatusBar();
  removeJournal();  // of the document this one replaces
  offerRecoveryForLoadedFile();
  return true;
}

}  // namespace

bool loadFile(const char* path) { return loadFileAs(path, true); }

bool loadWholeFile(const char* path) { return loadFileAs(path, false); }
