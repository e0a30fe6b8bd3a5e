// The one window and the views in it: the scroll view over the status strip,
// the document view inside it and the status label along the bottom.
//
// Every object is made once at start-up, stored in `editor` and never
// released. Geometry in points, in the content view's unflipped coordinates
// (y = 0 at the bottom): content 800 x 600 at creation; scroll view x 0, y 20,
// full width, height less 20 (mask 18); status label x 8, y 0, width less 16,
// height 20 (mask 34).
#pragma once

#include "platform/objc_msg.h"

inline constexpr CGFloat kStatusStripHeight = 20;
inline constexpr CGFloat kStatusLabelInset = 8;

// Makes the window (800 x 600 content, titled, closable, miniaturizable, resizable),
// switches state restoration off, centres it and makes the scroll view.
void createWindowAndScrollView();
// Builds the document view class and the document view, puts it into the scroll
// view, makes it layer-backed, observes the clip view's bounds and sizes it for
// the document (an empty one shows no scrollers).
void buildDocumentView();
// The variable through which a process hands its window's top-left corner
// ("X Y", screen points) to the processes it starts.
inline constexpr const char* kCascadeVariable = "BRIMLET_CASCADE_FROM";
// Shows the window, makes the document view first responder, activates the
// application. A process started by another one (kCascadeVariable set) puts
// its window 24 points right of and below that one's, back at the top left of
// the screen's visible part where that would leave it; the variable is then
// removed so that it reaches no further process.
void showWindow();
// Sets kCascadeVariable to this window's top-left corner (for a process about
// to be started); false when there is no window.
bool offerCascadePoint();
// Makes the delegate the window's delegate too (after its command methods exist).
void makeDelegateWindowDelegate();
// Makes the status label (an empty, non-editable label) and adds it to the content view.
void addStatusLabel();
