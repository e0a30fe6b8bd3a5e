// The one font every row is shown in, its metrics and its attributes.
//
// After loadSavedFont `editor.currentFont` always holds a retained font;
// `editor.textAttributes` is the two-entry dictionary (the font, and colour
// taken from the drawing context) made for exactly that font; lineHeight and
// baselineOffset are whole numbers of points, advanceWidth is the advance of
// "M". The three change together in setFont and nowhere else.
#pragma once

#include "platform/frameworks/core_types.h"

// The distributed notification that announces a chosen font to the other
// processes of the program ("org.brimlet.Brimlet.fontChanged"); static storage.
const char* fontChangedNotificationName();

// New font of PostScript name `name` (a string) at `size` points, owned by the caller;
// null when `name` is nil or `size` is not above 0.
CTFontRef makeFont(id name, double size);
// Start-up: the font saved in the user defaults, or Menlo 12 when there is none usable.
void loadSavedFont();
// Makes `font` current (retained), rebuilds the attributes and metrics; no layout,
// no drawing. Nothing for a null font. The caller keeps its own reference.
void setFont(CTFontRef font);
// setFont, then lays the whole document out again and moves the caret; the caller
// keeps its reference.
void applyFont(CTFontRef font);

// -[BrimletView changeFont:]: converts the current font through the sender (the font
// manager), applies it, stores it in the user defaults and announces it.
void viewChangeFont(id self, SEL cmd, id sender);
// -[BrimletView fontRemoteChanged:]: applies the font named in the notification's user info.
void viewFontRemoteChanged(id self, SEL cmd, id notification);
// -[BrimletDelegate showFontsAction:]: opens the font panel on the current font.
void delegateShowFonts(id self, SEL cmd, id sender);
