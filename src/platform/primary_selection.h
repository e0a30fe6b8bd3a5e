// The X primary selection: the text a user selected, which other programs
// paste with a middle click. While offered, the text is asked of the source
// function only when another program pastes it, so a large selection costs
// nothing until then. A platform without a primary selection offers nothing
// and reads nil.
#pragma once

#include "platform/objc_msg.h"

// Gives the text to paste: an autoreleased string, or nil for none.
typedef id (*PrimaryTextSource)();

// Makes `source` the primary selection's owner; false when the pasteboard cannot be reached.
bool offerPrimarySelection(PrimaryTextSource source);
// Takes the offer back, unless another program has taken the primary selection since.
void withdrawPrimarySelection();
// True while this process's offer holds the primary selection.
bool holdsPrimarySelection();
// True while the offer holds the selection and no program has read its text yet: the
// pasteboard server keeps a text once read, so a changed selection must be offered again.
bool primaryOfferIsFresh();
// The primary selection's text as UTF-8 data (autoreleased); nil when there is none, it
// holds no text, or its owner does not answer within the selection time limit.
id readPrimarySelection();
