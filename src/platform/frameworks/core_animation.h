// Layers and transactions: the runtime classes "CALayer" and "CATransaction".
//
// Used through messages, as on other systems:
//   CALayer (class) layer -> autoreleased new layer; alloc/init/new also work.
//   CALayer (instance) setActions:/actions, setBackgroundColor: (CGColorRef,
//     retained)/backgroundColor, setContents: (a CGImageRef as id, or nil;
//     retained)/contents, setContentsScale:/contentsScale (CGFloat),
//     setFrame:/frame (CGRect in the superlayer's coordinates),
//     setZPosition:/zPosition (CGFloat), setHidden:/isHidden (BOOL),
//     setOpaque:/isOpaque (BOOL), addSublayer:, removeFromSuperlayer,
//     sublayers (autoreleased NSArray, nil when none), superlayer,
//     setNeedsDisplay.
//   CATransaction (class) begin, commit, setDisableActions: (BOOL),
//     disableActions, flush.
// Nothing is ever animated: every change takes effect at once, so actions and
// transactions only keep their bookkeeping. A change of contents, frame,
// hidden flag, background colour (to another colour), z position or
// sublayers marks what the changed layer and its sublayers cover (before and
// after the change) in the view that owns the layer tree as needing display;
// a change of the root layer itself marks the whole view.
#pragma once

#include "platform/frameworks/core_graphics.h"

#if !defined(__APPLE__)
// Builds the two classes; called once by installPlatformLayer().
void installCoreAnimation();

// Paints `layer` and its visible sublayers into `cr`, whose user space is the
// coordinate system `layer`'s frame is given in; `flipped` says y grows
// downwards there (image contents are shown upright either way). A layer
// paints its background colour over its frame, then its contents image scaled
// to fill the frame, then its sublayers in z order (equal z: order added),
// each in its frame's coordinates. Hidden layers and their sublayers are
// skipped, and so are layers that lie wholly outside the clip of `cr`.
void drawLayerTree(id layer, cairo_t* cr, bool flipped);
// Same for the root layer of a view, painted over `bounds` instead of its frame.
void drawLayerTreeInBounds(id layer, cairo_t* cr, CGRect bounds, bool flipped);

// Ties a root layer to the view it backs (nil unties); changes anywhere in the
// tree then mark that view as needing display.
void setLayerOwnerView(id layer, id view);
// While a view's layer tree is being brought up to date and painted, changes
// do not mark it again (its painting follows anyway); nil ends that.
void setLayerViewBeingDrawn(id view);
#else
inline void installCoreAnimation() {}
#endif
