// This process as the owner of the X selections, on its own display
// connection (x_selection_connection): the clipboard (CLIPBOARD), which Copy
// and Cut fill, and the primary selection (PRIMARY), the text selected now,
// which other programs paste with a middle click.
//
// The clipboard holds a block of UTF-8 bytes taken over at Copy: the one
// copy of the text, handed out from there. The primary selection asks its
// source for the text only when another program pastes it, so a large
// selection costs nothing until then, and each paste gets the selection as
// it is then. Each offer answers TARGETS, TIMESTAMP, MULTIPLE, UTF8_STRING,
// text/plain;charset=utf-8 and STRING (Latin-1: a character outside it
// becomes "?"); texts larger than one X request go in pieces (INCR), to any
// number of requestors at once, each piece as its requestor takes the one
// before. Nothing waits on a requestor: a transfer whose requestor goes away
// or takes no piece for 5 seconds is dropped. Offers are made with a server
// timestamp; a request from before the offer is refused.
//
// On macOS the clipboard is the general pasteboard and there is no primary
// selection: its functions offer nothing and hold nothing.
#pragma once

#include <cstdint>

// Gives the text to paste: malloc'd UTF-8 bytes the caller frees, their count in
// *length; null for none.
typedef uint8_t* (*PrimaryTextSource)(uint64_t* length);

// Makes `source` the primary selection's owner; false when the X server cannot be reached.
bool offerPrimarySelection(PrimaryTextSource source);
// Makes a copy of `bytes` the primary selection (a text field's selection); false as above.
bool offerPrimaryText(const uint8_t* bytes, uint64_t length);
// Takes the source's offer back, unless another program or a text field's offer
// has taken the primary selection since.
void withdrawPrimarySelection();
// True while the source's offer (not a text field's) holds the primary selection.
bool holdsPrimarySelection();

// Puts `bytes` (malloc'd UTF-8, taken over and freed here) on the clipboard and
// makes this process its owner; false when that cannot be done (the bytes are freed).
bool offerClipboardText(uint8_t* bytes, uint64_t length);
// True while this process owns the clipboard.
bool holdsClipboard();
// A malloc'd copy of the text this process offers on the clipboard (`clipboard`) or
// as the primary selection, its count in *length; null when it offers none there
// or memory runs out. The caller frees it.
uint8_t* copyOwnSelectionText(bool clipboard, uint64_t* length);

// Transfers in pieces under way to other programs.
uint64_t selectionTransfersUnderWay();

// At exit: when this process owns the clipboard and a clipboard manager runs
// (someone owns CLIPBOARD_MANAGER), asks it to take the clipboard's text over
// (SAVE_TARGETS, as the freedesktop clipboard-manager convention says) and
// answers its requests until it says it has done so, it stops asking for
// `stallSeconds`, or `seconds` have gone by. True when the manager took it.
bool handClipboardToManager(double seconds, double stallSeconds);
