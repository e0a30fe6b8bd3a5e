#include "platform/gnustep/layer_views.h"

#if !defined(__APPLE__)

#include <cairo.h>

#include <algorithm>
#include <unordered_map>

#include "platform/frameworks/core_animation.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"

namespace {

// The layer of every layer-backed view (retained), keyed by the view. Never
// destroyed: views outlive the program's static objects (exit() runs their
// destructors while GNUstep's objects stay, and may still be freed), and a
// layer must stay found, and reachable, for as long as its view is.
std::unordered_map<id, id>& layers() {
  static auto* all = new std::unordered_map<id, id>;
  return *all;
}

using DrawRect = void (*)(id, SEL, NSRect);
using Dealloc = void (*)(id, SEL);
using IsOpaque = BOOL (*)(id, SEL);
DrawRect originalDrawRect;
DrawRect originalRulerDrawRect;
Dealloc originalDealloc;
IsOpaque originalIsOpaque;

struct AffineStruct {
  CGFloat m11, m12, m21, m22, tX, tY;
};

void setViewLayer(id view, id layer) {
  static SEL retain = sel("retain");
  static SEL release = sel("release");
  auto& all = layers();
  auto it = all.find(view);
  id old = it == all.end() ? nil : it->second;
  if (old == layer) return;
  if (layer) {
    msg<id>(layer, retain);
    all[view] = layer;
    setLayerOwnerView(layer, view);
  } else if (it != all.end()) {
    all.erase(it);
  }
  if (old) {
    setLayerOwnerView(old, nil);
    msg<void>(old, release);
  }
  msgs<void>(view, "setNeedsDisplay:", static_cast<BOOL>(YES));
}

void setWantsLayer(id self, SEL, BOOL wants) {
  if (!wants) {
    setViewLayer(self, nil);
    return;
  }
  if (layers().count(self)) return;
  id layer = msgs(cls("CALayer"), "new");
  setViewLayer(self, layer);
  msgs<void>(layer, "release");
}

BOOL wantsLayer(id self, SEL) { return layers().count(self) ? YES : NO; }

id viewLayer(id self, SEL) {
  auto it = layers().find(self);
  return it == layers().end() ? nil : it->second;
}

void setLayer(id self, SEL, id layer) { setViewLayer(self, layer); }

BOOL wantsUpdateLayer(id, SEL) { return NO; }
void updateLayer(id, SEL) {}

// GNUstep's cairo back end keeps the cairo_t of the current graphics state in
// the ivar _ct of the context's current gstate.
cairo_t* currentCairo(id* contextOut) {
  id context = msgs(cls("NSGraphicsContext"), "currentContext");
  *contextOut = context;
  if (!context || !class_getInstanceMethod(object_getClass(context), sel("currentGState"))) return nullptr;
  id gstate = msgs(context, "currentGState");
  if (!gstate) return nullptr;
  Ivar ivar = class_getInstanceVariable(object_getClass(gstate), "_ct");
  if (!ivar) return nullptr;
  return *reinterpret_cast<cairo_t**>(reinterpret_cast<char*>(gstate) + ivar_getOffset(ivar));
}

void layerDrawRect(id self, SEL op, NSRect rect) {
  static SEL wantsUpdate = sel("wantsUpdateLayer");
  static SEL update = sel("updateLayer");
  auto it = layers().find(self);
  if (it == layers().end()) {
    if (originalDrawRect) originalDrawRect(self, op, rect);
    return;
  }
  id layer = msgs(it->second, "retain");
  // Changes made while the tree is brought up to date are painted right below.
  setLayerViewBeingDrawn(self);
  if (msg<BOOL>(self, wantsUpdate)) msg<void>(self, update);
  id context = nil;
  cairo_t* cr = currentCairo(&context);
  if (cr && cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    // The gstate's cairo matrix maps GNUstep's device space (y up from the
    // surface's bottom) onto the surface; the CTM maps the view into it.
    id ctm = msgs(context, "GSCurrentCTM");
    AffineStruct m = msgs<AffineStruct>(ctm, "transformStruct");
    cairo_matrix_t view;
    cairo_matrix_init(&view, m.m11, m.m12, m.m21, m.m22, m.tX, m.tY);
    cairo_transform(cr, &view);
    // Only the rectangle asked for is painted, so only that part of the
    // window changes and goes to the X server.
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    NSRect bounds = msgs<NSRect>(self, "bounds");
    bool flipped = msgs<BOOL>(self, "isFlipped");
    drawLayerTreeInBounds(layer, cr, bounds, flipped);
    cairo_restore(cr);
  }
  setLayerViewBeingDrawn(nil);
  msgs<void>(layer, "release");
}

// NSRulerView draws its hash marks in a drawRect: of its own, which would
// stand in the way of a layer-backed ruler's layer.
void rulerDrawRect(id self, SEL op, NSRect rect) {
  if (layers().count(self)) {
    layerDrawRect(self, op, rect);
    return;
  }
  if (originalRulerDrawRect) originalRulerDrawRect(self, op, rect);
}

// A view whose layer is opaque paints every pixel of its bounds. Saying so
// keeps GNUstep from passing the view's dirty rectangles up to an opaque
// ancestor, where they would merge with those of unrelated views (the status
// bar's, the title's) into one rectangle that redraws everything in between.
// Not while another view lies over it: only an ancestor's redraw draws that
// view again over what this one drew.
BOOL viewIsOpaque(id self, SEL op) {
  static SEL layerIsOpaque = sel("isOpaque");
  auto it = layers().find(self);
  if (it != layers().end() && msg<BOOL>(it->second, layerIsOpaque) && !viewIsOverlapped(self)) return YES;
  return originalIsOpaque ? originalIsOpaque(self, op) : NO;
}

void viewDealloc(id self, SEL op) {
  auto& all = layers();
  auto it = all.find(self);
  if (it != all.end()) {
    id layer = it->second;
    all.erase(it);
    setLayerOwnerView(layer, nil);
    msgs<void>(layer, "release");
  }
  if (originalDealloc) originalDealloc(self, op);
}

void addIfMissing(Class klass, const char* name, IMP imp, const char* types) {
  if (!class_getInstanceMethod(klass, sel(name))) class_addMethod(klass, sel(name), imp, types);
}

}  // namespace

bool viewIsOverlapped(id view) {
  static SEL superview = sel("superview"), subviews = sel("subviews"), visibleRect = sel("visibleRect");
  static SEL toWindow = sel("convertRect:toView:"), hidden = sel("isHidden"), count = sel("count");
  static SEL at = sel("objectAtIndex:");
  auto inWindow = [&](id v) {
    return msg<NSRect>(v, toWindow, msg<NSRect>(v, visibleRect), static_cast<id>(nil));
  };
  NSRect area = inWindow(view);
  id current = view;
  for (int depth = 0; depth < 64; ++depth) {
    id parent = msg<id>(current, superview);
    if (!parent) return false;
    id siblings = msg<id>(parent, subviews);
    NSUInteger n = msg<NSUInteger>(siblings, count);
    NSUInteger i = 0;
    while (i < n && msg<id>(siblings, at, i) != current) ++i;
    for (++i; i < n; ++i) {
      id sibling = msg<id>(siblings, at, i);
      if (msg<BOOL>(sibling, hidden)) continue;
      NSRect other = inWindow(sibling);
      double x0 = std::max(area.origin.x, other.origin.x);
      double y0 = std::max(area.origin.y, other.origin.y);
      double x1 = std::min(area.origin.x + area.size.width, other.origin.x + other.size.width);
      double y1 = std::min(area.origin.y + area.size.height, other.origin.y + other.size.height);
      if (x1 > x0 && y1 > y0) return true;
    }
    current = parent;
  }
  return false;
}

void installLayerViews() {
  Class view = objc_getClass("NSView");
  if (!view || originalDrawRect) return;
  addIfMissing(view, "setWantsLayer:", toImp(setWantsLayer), "v@:C");
  addIfMissing(view, "wantsLayer", toImp(wantsLayer), "C@:");
  addIfMissing(view, "layer", toImp(viewLayer), "@@:");
  addIfMissing(view, "setLayer:", toImp(setLayer), "v@:@");
  addIfMissing(view, "wantsUpdateLayer", toImp(wantsUpdateLayer), "C@:");
  addIfMissing(view, "updateLayer", toImp(updateLayer), "v@:");
  Method draw = class_getInstanceMethod(view, sel("drawRect:"));
  originalDrawRect = castFunction<DrawRect>(
      class_replaceMethod(view, sel("drawRect:"), toImp(layerDrawRect),
                          draw ? method_getTypeEncoding(draw) : "v@:{_NSRect={_NSPoint=dd}{_NSSize=dd}}"));
  if (Class ruler = objc_getClass("NSRulerView")) {
    Method rulerDraw = class_getInstanceMethod(ruler, sel("drawRect:"));
    if (rulerDraw && method_getImplementation(rulerDraw) != toImp(layerDrawRect))
      originalRulerDrawRect = castFunction<DrawRect>(class_replaceMethod(
          ruler, sel("drawRect:"), toImp(rulerDrawRect), method_getTypeEncoding(rulerDraw)));
  }
  Method opaque = class_getInstanceMethod(view, sel("isOpaque"));
  originalIsOpaque = castFunction<IsOpaque>(class_replaceMethod(
      view, sel("isOpaque"), toImp(viewIsOpaque), opaque ? method_getTypeEncoding(opaque) : "C@:"));
  Method dealloc = class_getInstanceMethod(view, sel("dealloc"));
  originalDealloc = castFunction<Dealloc>(class_replaceMethod(
      view, sel("dealloc"), toImp(viewDealloc), dealloc ? method_getTypeEncoding(dealloc) : "v@:"));
}

void installGraphicsLayer() {
  installCoreFoundation();
  installCoreGraphics();
  installCoreText();
  installCoreAnimation();
  installLayerViews();
}

#endif
