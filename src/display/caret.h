// The caret layer and its blink.
#pragma once

// Places, shows or hides the caret layer; nothing without a document view.
void updateCaret();
