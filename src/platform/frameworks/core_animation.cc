/*
 * Keeps trees of layers as runtime objects and paints them with cairo. Each layer object carries a
 * pointer to a Layer record; a setter that alters the picture changes the record, then the covered
 * area is traced up the superlayer links to the root and sent to the owning view as a display
 * request. Painting runs the other way, from a given layer down through its sublayers. The
 * requests are held back for the one view named in viewBeingDrawn. installCoreAnimation() has to
 * run first, because every lookup of a record goes through layerClass.
 */
#include "platform/frameworks/core_animation.h"

#if !defined(__APPLE__)

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/frameworks/runtime_holder.h"

namespace {

// A parent owns its children through `sublayers`, while the links upwards are plain pointers, so
// parent and child do not keep each other alive. Whoever breaks a parent link has to clear the
// child's side as well.
struct Layer {
  id actions;
  CGColorRef background;
  id contents;
  CGFloat contentsScale;
  CGRect frame;
  CGFloat zPosition;
  bool hidden;
  bool opaque;
  std::vector<id> sublayers;  // each retained
  id superlayer;              // not retained
  id ownerView;               // not retained; only on a root layer
};

// A null `klass` means that installCoreAnimation() has not built the class yet.
HolderClass layerClass;
// Only compared by address in markArea(), hence not retained.
id viewBeingDrawn;
// Number of open begin calls; the commit that finds it back at 0 also clears `actionsDisabled`.
int transactionDepth;
bool actionsDisabled;

SEL retainSel() {
  static SEL s = sel("retain");
  return s;
}
SEL releaseSel() {
  static SEL s = sel("release");
  return s;
}

// Handed to makeHolderClass() to take a record apart. A sublayer that someone else retains lives
// on, so its superlayer link is cleared before the parent's reference is dropped; otherwise it
// would point at a dead layer.
void destroyLayer(void* record) {
  Layer* layer = static_cast<Layer*>(record);
  msg<void>(layer->actions, releaseSel());
  msg<void>(reinterpret_cast<id>(layer->background), releaseSel());
  msg<void>(layer->contents, releaseSel());
  for (id sub : layer->sublayers) {
    if (isHolder(layerClass, sub)) {
      Layer* child = static_cast<Layer*>(holderRecord(layerClass, sub));
      if (child) child->superlayer = nil;
    }
    msg<void>(sub, releaseSel());
  }
  delete layer;
}

// The record of a layer, made on first use (so alloc without init works too).
Layer* layerOf(id self) {
  // The pointer to the record lies inside the object, layerClass.offset bytes from its start, and
  // is null until this function fills it.
  void** slot = reinterpret_cast<void**>(reinterpret_cast<char*>(self) + layerClass.offset);
  if (!*slot) {
    Layer* layer = new Layer{};
    // The other fields start at zero: empty frame, no colour, no contents, visible.
    layer->contentsScale = 1;
    *slot = layer;
  }
  return static_cast<Layer*>(*slot);
}

// Walks up the class chain, so an instance of a subclass of CALayer is accepted too. Null and
// objects of other classes give null; a layer without a record gets one here.
Layer* existingLayer(id object) {
  if (!object) return nullptr;
  for (Class c = object_getClass(object); c; c = class_getSuperclass(c))
    if (c == layerClass.klass) return layerOf(object);
  return nullptr;
}

// Smallest rectangle around both: {0, 0, 10, 10} and {5, 5, 10, 10} give {0, 0, 15, 15}. An empty
// rectangle still counts with its origin, so {0, 0, 0, 0} and {20, 20, 5, 5} give {0, 0, 25, 25}.
CGRect unionOf(CGRect a, CGRect b) {
  double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return CGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// What `layer` and its sublayers cover, in its superlayer's coordinates.
CGRect extentOf(Layer* layer, int depth = 0) {
  CGRect extent = layer->frame;
  // Ends the recursion; sublayers nested deeper than this are not counted.
  if (depth > 100) return extent;
  // Hidden sublayers count as well, so the extent can be larger than what gets painted.
  for (id sub : layer->sublayers) {
    CGRect e = extentOf(layerOf(sub), depth + 1);
    // A child's extent is relative to this layer's origin: a child at (5, 5) in a layer at (100,
    // 50) starts at (105, 55).
    e.origin.x += layer->frame.origin.x;
    e.origin.y += layer->frame.origin.y;
    extent = unionOf(extent, e);
  }
  return extent;
}

// Marks `area` (in the coordinates of the superlayer of `self`) of the view
// that owns the tree as needing display; a change of the root layer itself
// marks the whole view. Nothing while that view is being drawn: its painting
// follows anyway.
void markArea(id self, CGRect area) {
  static SEL setNeedsDisplay = sel("setNeedsDisplay:");
  static SEL setNeedsDisplayInRect = sel("setNeedsDisplayInRect:");
  Layer* record = layerOf(self);
  // Has to be settled before the climb, since `record` ends up at the root in either case.
  bool whole = !record->superlayer;
  // Each turn moves the area one level up. For a layer inside A inside the root, with A at (100,
  // 50), an area at (5, 5) becomes (105, 55), and the root's own origin is left out.
  for (int depth = 0; depth < 1000 && record->superlayer; ++depth) {
    Layer* parent = layerOf(record->superlayer);
    // A root layer's sublayers are placed in the view's own coordinates.
    if (parent->superlayer) {
      area.origin.x += parent->frame.origin.x;
      area.origin.y += parent->frame.origin.y;
    }
    record = parent;
  }
  id view = record->ownerView;
  if (!view || view == viewBeingDrawn) return;
  if (whole) {
    msg<void>(view, setNeedsDisplay, static_cast<BOOL>(YES));
    return;
  }
  // Edges that fall inside a pixel are drawn with antialiasing into it.
  CGRect rect{{area.origin.x - 1, area.origin.y - 1}, {area.size.width + 2, area.size.height + 2}};
  // An area of {10, 10, 20, 20} arrives here as {9, 9, 22, 22}.
  msg<void>(view, setNeedsDisplayInRect, rect);
}

// Marks what `self` covers.
void changed(id self) { markArea(self, extentOf(layerOf(self))); }

// Goes on with the object the superclass's init returns, which may be another one or nil.
id layerInit(id self, SEL op) {
  self = msgSuper<id>(self, layerClass.klass, op);
  if (self) layerOf(self);
  return self;
}

// `self` is the class that got the message, so a subclass makes instances of its own. The
// autorelease gives up the reference that came with alloc.
id layerClassLayer(id self, SEL) {
  id layer = msgs(msgs(self, "alloc"), "init");
  return msgs(layer, "autorelease");
}

// Retaining before releasing keeps the object alive when the one already held is set again.
// Actions do not show, so nothing is marked.
void setActions(id self, SEL, id actions) {
  Layer* layer = layerOf(self);
  msg<id>(actions, retainSel());
  msg<void>(layer->actions, releaseSel());
  layer->actions = actions;
}
id getActions(id self, SEL) { return layerOf(self)->actions; }

void setBackgroundColor(id self, SEL, CGColorRef color) {
  Layer* layer = layerOf(self);
  if (color == layer->background) return;
  // A new colour object of the same colour (made afresh for every frame) changes nothing.
  bool same = color && layer->background && CGColorEqualToColor(color, layer->background);
  // The new object is taken over even when its colour is equal, so the getter returns the one last
  // set; only the redraw is saved.
  msg<id>(reinterpret_cast<id>(color), retainSel());
  msg<void>(reinterpret_cast<id>(layer->background), releaseSel());
  layer->background = color;
  if (!same) changed(self);
}
CGColorRef getBackgroundColor(id self, SEL) { return layerOf(self)->background; }

// Every call marks the layer, whether the contents differ or not.
void setContents(id self, SEL, id contents) {
  Layer* layer = layerOf(self);
  if (contents == layer->contents) {
    changed(self);  // the same image may stand for new pixels of a reused context
    return;
  }
  msg<id>(contents, retainSel());
  msg<void>(layer->contents, releaseSel());
  layer->contents = contents;
  changed(self);
}
id getContents(id self, SEL) { return layerOf(self)->contents; }

// Zero and negative scales become 1. Painting does not read the scale: the contents are stretched
// to the frame whatever it is.
void setContentsScale(id self, SEL, CGFloat scale) {
  Layer* layer = layerOf(self);
  if (scale <= 0) scale = 1;
  if (layer->contentsScale == scale) return;
  layer->contentsScale = scale;
  changed(self);
}
CGFloat getContentsScale(id self, SEL) { return layerOf(self)->contentsScale; }

void setFrame(id self, SEL, CGRect frame) {
  Layer* layer = layerOf(self);
  const CGRect& f = layer->frame;
  if (f.origin.x == frame.origin.x && f.origin.y == frame.origin.y && f.size.width == frame.size.width &&
      f.size.height == frame.size.height)
    return;
  changed(self);  // where it was
  layer->frame = frame;
  // Reads the new frame, so a move from x = 0 to x = 500 requests two separate areas and not the
  // stretch between them.
  changed(self);
}
CGRect getFrame(id self, SEL) { return layerOf(self)->frame; }

// The sublayer list is not reordered here; paintLayer() sorts by z each time.
void setZPosition(id self, SEL, CGFloat z) {
  Layer* layer = layerOf(self);
  if (layer->zPosition == z) return;
  layer->zPosition = z;
  changed(self);
}
CGFloat getZPosition(id self, SEL) { return layerOf(self)->zPosition; }

void setHidden(id self, SEL, BOOL hidden) {
  Layer* layer = layerOf(self);
  if (layer->hidden == (hidden != 0)) return;
  layer->hidden = hidden != 0;
  // extentOf() does not look at the hidden flag, so hiding marks the vacated area just as showing
  // marks the filled one.
  changed(self);
}
BOOL getHidden(id self, SEL) { return layerOf(self)->hidden ? YES : NO; }

// Kept for the getter only; painting does not depend on it, so no redraw is requested.
void setOpaque(id self, SEL, BOOL opaque) { layerOf(self)->opaque = opaque != 0; }
BOOL getOpaque(id self, SEL) { return layerOf(self)->opaque ? YES : NO; }

void removeFromSuperlayer(id self, SEL) {
  Layer* layer = layerOf(self);
  id super = layer->superlayer;
  if (!super) return;
  // Must come while the superlayer link still exists, as the way to the view leads through it.
  changed(self);
  Layer* parent = layerOf(super);
  layer->superlayer = nil;
  auto it = std::find(parent->sublayers.begin(), parent->sublayers.end(), self);
  if (it != parent->sublayers.end()) {
    parent->sublayers.erase(it);
    // Gives back the parent's reference. This may destroy `self`, so nothing may touch it
    // afterwards.
    msg<void>(self, releaseSel());
  }
}

void addSublayer(id self, SEL, id sublayer) {
  Layer* child = existingLayer(sublayer);
  if (!child || sublayer == self) return;
  // This reference becomes the new parent's. It is taken before the removal below, which releases
  // the old parent's and could otherwise free the layer.
  msg<id>(sublayer, retainSel());
  // Adding a layer again to the same parent moves it to the end of the list, so it is painted last
  // among those of equal z.
  removeFromSuperlayer(sublayer, nullptr);
  layerOf(self)->sublayers.push_back(sublayer);
  child->superlayer = self;
  // Only now does the layer have a path to the new view.
  changed(sublayer);
}

// In the order added, not in z order. The array is a copy, so the caller may change the tree while
// going through it.
id getSublayers(id self, SEL) {
  Layer* layer = layerOf(self);
  if (layer->sublayers.empty()) return nil;
  return msgs(cls("NSArray"), "arrayWithObjects:count:", layer->sublayers.data(),
              static_cast<NSUInteger>(layer->sublayers.size()));
}
id getSuperlayer(id self, SEL) { return layerOf(self)->superlayer; }
void layerSetNeedsDisplay(id self, SEL) { changed(self); }

void transactionBegin(id, SEL) { ++transactionDepth; }
// A commit without a begin leaves the depth at 0. The flag is shared by all levels: set in an
// inner transaction, it lasts until the outermost commit.
void transactionCommit(id, SEL) {
  if (transactionDepth > 0) --transactionDepth;
  if (transactionDepth == 0) actionsDisabled = false;
}
void transactionFlush(id, SEL) {}
void transactionSetDisableActions(id, SEL, BOOL disable) { actionsDisabled = disable != 0; }
BOOL transactionDisableActions(id, SEL) { return actionsDisabled ? YES : NO; }

// `area` has to be in the current user space, as cairo reports the clip there. Touching edges
// count as outside: with a clip from x = 0 to 100, an area starting at 100 is skipped.
bool outsideClip(cairo_t* cr, CGRect area) {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  return area.origin.x >= x1 || area.origin.y >= y1 || area.origin.x + area.size.width <= x0 ||
         area.origin.y + area.size.height <= y0;
}

// `frame` is passed separately so that a root layer can be painted over its view's bounds. The
// save and restore around the body give the next sibling the transform this layer began with.
void paintLayer(Layer* layer, cairo_t* cr, CGRect frame, bool flipped, bool root) {
  if (layer->hidden) return;
  // Only the part being redrawn is painted; a layer wholly outside it costs nothing.
  if (!root && outsideClip(cr, extentOf(layer))) return;
  cairo_save(cr);
  CGFloat rgba[4];
  if (layer->background && brimletColorComponents(layer->background, rgba) && rgba[3] > 0) {
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_rectangle(cr, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    cairo_fill(cr);
  }
  cairo_surface_t* image = brimletImageSurface(layer->contents);
  if (image && frame.size.width > 0 && frame.size.height > 0) {
    int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    if (width > 0 && height > 0) {
      // The image fills the frame, its first row at the frame's top.
      cairo_save(cr);
      cairo_rectangle(cr, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
      cairo_clip(cr);
      // User units per image pixel: an image 200 pixels wide in a frame 100 units wide gives 0.5.
      double sx = frame.size.width / width, sy = frame.size.height / height;
      if (flipped) {
        cairo_translate(cr, frame.origin.x, frame.origin.y);
        cairo_scale(cr, sx, sy);
      } else {
        // With y growing upwards the frame's top is at origin.y + height, and the negative scale
        // lets the rows run down from there.
        cairo_translate(cr, frame.origin.x, frame.origin.y + frame.size.height);
        cairo_scale(cr, sx, -sy);
      }
      // Only the part of the image inside the clip is handed to cairo: a
      // window's surface on the X server would otherwise take the whole
      // image up for every partial redraw. A pixel of margin keeps the
      // filtering at the part's edges as with the whole image.
      double x0, y0, x1, y1;
      cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
      // User space is now the image's pixel grid, so the clip reads as pixels: 10.3 to 20.6
      // becomes 9 to 22, cut to the image's size.
      int px0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
      int py0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
      int px1 = std::min(width, static_cast<int>(std::ceil(x1)) + 1);
      int py1 = std::min(height, static_cast<int>(std::ceil(y1)) + 1);
      if (px1 > px0 && py1 > py0) {
        bool whole = px0 == 0 && py0 == 0 && px1 == width && py1 == height;
        cairo_surface_t* part =
            whole ? cairo_surface_reference(image)
                  : cairo_surface_create_for_rectangle(image, px0, py0, px1 - px0, py1 - py0);
        // The offset puts the part back where it lies in the whole image.
        cairo_set_source_surface(cr, part, whole ? 0 : px0, whole ? 0 : py0);
        cairo_pattern_set_extend(cairo_get_source(cr), whole ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_paint(cr);
        // Drops the reference either branch took; cairo's source pattern holds its own.
        cairo_surface_destroy(part);
      }
      cairo_restore(cr);
    }
  }
  if (!layer->sublayers.empty()) {
    // A root layer's sublayers are placed in the view's own coordinates.
    if (!root) cairo_translate(cr, frame.origin.x, frame.origin.y);
    // Sorting a copy keeps the list itself in the order added, on which the stable sort relies for
    // equal z: layers with z 1, 0, 1 are painted second, first, third.
    std::vector<Layer*> order;
    order.reserve(layer->sublayers.size());
    for (id sub : layer->sublayers) order.push_back(layerOf(sub));
    std::stable_sort(order.begin(), order.end(),
                     [](Layer* a, Layer* b) { return a->zPosition < b->zPosition; });
    for (Layer* sub : order) paintLayer(sub, cr, sub->frame, flipped, false);
  }
  cairo_restore(cr);
}

// `types` has to match the C signature of `imp`: "v@:d" is a function returning nothing that takes
// the object, the selector and a double.
void addMethod(Class klass, const char* name, IMP imp, const char* types) {
  class_addMethod(klass, sel(name), imp, types);
}

}  // namespace

void installCoreAnimation() {
  if (layerClass.klass) return;
  layerClass = makeHolderClass("CALayer", destroyLayer);
  Class k = layerClass.klass;
  // Class methods live on the metaclass, which is the class of the class object.
  Class meta = object_getClass(reinterpret_cast<id>(k));
  addMethod(meta, "layer", toImp(layerClassLayer), "@@:");
  addMethod(k, "init", toImp(layerInit), "@@:");
  addMethod(k, "setActions:", toImp(setActions), "v@:@");
  addMethod(k, "actions", toImp(getActions), "@@:");
  addMethod(k, "setBackgroundColor:", toImp(setBackgroundColor), "v@:^v");
  addMethod(k, "backgroundColor", toImp(getBackgroundColor), "^v@:");
  addMethod(k, "setContents:", toImp(setContents), "v@:@");
  addMethod(k, "contents", toImp(getContents), "@@:");
  addMethod(k, "setContentsScale:", toImp(setContentsScale), "v@:d");
  addMethod(k, "contentsScale", toImp(getContentsScale), "d@:");
  addMethod(k, "setFrame:", toImp(setFrame), "v@:{CGRect={CGPoint=dd}{CGSize=dd}}");
  addMethod(k, "frame", toImp(getFrame), "{CGRect={CGPoint=dd}{CGSize=dd}}@:");
  addMethod(k, "setZPosition:", toImp(setZPosition), "v@:d");
  addMethod(k, "zPosition", toImp(getZPosition), "d@:");
  addMethod(k, "setHidden:", toImp(setHidden), "v@:C");
  addMethod(k, "isHidden", toImp(getHidden), "C@:");
  addMethod(k, "setOpaque:", toImp(setOpaque), "v@:C");
  addMethod(k, "isOpaque", toImp(getOpaque), "C@:");
  addMethod(k, "addSublayer:", toImp(addSublayer), "v@:@");
  addMethod(k, "removeFromSuperlayer", toImp(removeFromSuperlayer), "v@:");
  addMethod(k, "sublayers", toImp(getSublayers), "@@:");
  addMethod(k, "superlayer", toImp(getSuperlayer), "@@:");
  addMethod(k, "setNeedsDisplay", toImp(layerSetNeedsDisplay), "v@:");

  // Gives nil when a class of that name already exists, which is then left as it is.
  Class transaction = objc_allocateClassPair(objc_getClass("NSObject"), "CATransaction", 0);
  if (transaction) {
    objc_registerClassPair(transaction);
    Class tmeta = object_getClass(reinterpret_cast<id>(transaction));
    addMethod(tmeta, "begin", toImp(transactionBegin), "v@:");
    addMethod(tmeta, "commit", toImp(transactionCommit), "v@:");
    addMethod(tmeta, "flush", toImp(transactionFlush), "v@:");
    addMethod(tmeta, "setDisableActions:", toImp(transactionSetDisableActions), "v@:C");
    addMethod(tmeta, "disableActions", toImp(transactionDisableActions), "C@:");
  }
}

// The layer counts as an ordinary one here: it is tested against the clip, and its sublayers are
// shifted by its frame's origin.
void drawLayerTree(id layer, cairo_t* cr, bool flipped) {
  Layer* record = existingLayer(layer);
  if (record && cr) paintLayer(record, cr, record->frame, flipped, false);
}

// As a root the layer skips the clip test, and its sublayers are not shifted.
void drawLayerTreeInBounds(id layer, cairo_t* cr, CGRect bounds, bool flipped) {
  Layer* record = existingLayer(layer);
  if (record && cr) paintLayer(record, cr, bounds, flipped, true);
}

// The view is not retained, so it has to be untied before it goes away.
void setLayerOwnerView(id layer, id view) {
  Layer* record = existingLayer(layer);
  if (record) record->ownerView = view;
}

// Holds one view at a time; a second call replaces the first.
void setLayerViewBeingDrawn(id view) { viewBeingDrawn = view; }

#endif
