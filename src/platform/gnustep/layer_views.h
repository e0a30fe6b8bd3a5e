// Layer-backed views on GNUstep, which has no layers.
//
// Adds to NSView: setWantsLayer: (YES makes a CALayer for the view, kept
// until the view is freed), wantsLayer, layer, setLayer:, wantsUpdateLayer
// (NO unless a subclass says YES) and updateLayer (nothing by default). NSView's
// drawRect: is replaced: for a view that has a layer it calls updateLayer when
// the view wants it, then paints the layer tree over the view's bounds, clipped
// to the rectangle drawRect: is given, into GNUstep's current cairo context;
// for every other view it runs GNUstep's own drawRect:. NSRulerView's own
// drawRect: likewise gives way to the layer of a layer-backed ruler. Changes to the tree
// mark what they touch of the view as needing display. isOpaque is YES for a
// view whose layer is opaque and that no other view is drawn over, so GNUstep
// redraws exactly its dirty rectangle.
#pragma once

#include "platform/objc_msg.h"

#if !defined(__APPLE__)
// Adds the methods above; needs the animation classes.
void installLayerViews();
// True when a view drawn after `view` (a later, shown sibling of it or of one
// of its ancestors) overlaps the visible part of it in its window.
bool viewIsOverlapped(id view);
// Installs the whole graphics layer in order: Core Foundation constants, Core
// Graphics, Core Text, Core Animation classes, then the layer-backed views.
// Called once by installPlatformLayer().
void installGraphicsLayer();
#else
inline void installLayerViews() {}
inline bool viewIsOverlapped(id) { return false; }
inline void installGraphicsLayer() {}
#endif
