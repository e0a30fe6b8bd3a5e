// The program's theme (see gnustep_theme.h). GNUstep asks its current theme
// for the system colours (-colors, a colour list named "System"), for the
// menus' colours and sizes, for the scroller's width and drawing, and for the
// bezels of buttons and text fields; the subclass answers those and inherits
// the rest. It is made with the runtime's functions like the program's own
// classes. The scrollers lose their arrows in -[NSScroller
// checkSpaceForParts], replaced here while the theme is the current one
// (GNUstep 0.29's own way for a theme to replace another class's method
// cuts the class name short and finds no class).
#include "platform/gnustep/gnustep_theme.h"

#if !defined(__APPLE__)

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <initializer_list>

#include "platform/gnustep/gnustep_hooks.h"

namespace {

struct Rgb {
  double r, g, b, a = 1.0;
};

// One colour of the "System" list in both variants.
struct SystemColor {
  const char* key;
  Rgb light, dark;
};

// The palette is that of the GTK desktops' default look, so that the program
// sits beside their programs: a near-white window, white text and controls,
// a blue accent for focus and selection.
constexpr Rgb kAccent{0.208, 0.518, 0.894};
constexpr SystemColor kSystemColors[] = {
    {"windowBackgroundColor", {0.965, 0.961, 0.957}, {0.188, 0.188, 0.188}},
    {"controlBackgroundColor", {1, 1, 1}, {0.118, 0.118, 0.118}},
    {"controlColor", {0.984, 0.980, 0.976}, {0.235, 0.235, 0.235}},
    {"controlHighlightColor", {0.910, 0.906, 0.902}, {0.302, 0.302, 0.302}},
    {"controlLightHighlightColor", {1, 1, 1}, {0.353, 0.353, 0.353}},
    {"controlShadowColor", {0.804, 0.780, 0.761}, {0.106, 0.106, 0.106}},
    {"controlDarkShadowColor", {0.682, 0.655, 0.635}, {0.063, 0.063, 0.063}},
    {"controlTextColor", {0.180, 0.204, 0.212}, {0.933, 0.929, 0.925}},
    {"disabledControlTextColor", {0.573, 0.584, 0.584}, {0.518, 0.518, 0.518}},
    {"selectedControlColor", {0.820, 0.871, 0.937}, {0.165, 0.302, 0.478}},
    {"selectedControlTextColor", {0.180, 0.204, 0.212}, {1, 1, 1}},
    {"alternateSelectedControlColor", kAccent, kAccent},
    {"alternateSelectedControlTextColor", {1, 1, 1}, {1, 1, 1}},
    {"secondarySelectedControlColor", {0.875, 0.871, 0.867}, {0.275, 0.275, 0.275}},
    {"keyboardFocusIndicatorColor", kAccent, kAccent},
    {"selectedMenuItemColor", kAccent, kAccent},
    {"selectedMenuItemTextColor", {1, 1, 1}, {1, 1, 1}},
    {"textBackgroundColor", {1, 1, 1}, {0.118, 0.118, 0.118}},
    {"textColor", {0, 0, 0}, {0.871, 0.867, 0.855}},
    {"selectedTextBackgroundColor", {0.710, 0.835, 1.0}, {0.165, 0.302, 0.478}},
    {"selectedTextColor", {0, 0, 0}, {1, 1, 1}},
    {"labelColor", {0.180, 0.204, 0.212}, {0.933, 0.929, 0.925}},
    {"secondaryLabelColor", {0.365, 0.380, 0.384}, {0.698, 0.698, 0.698}},
    {"tertiaryLabelColor", {0.573, 0.584, 0.584}, {0.518, 0.518, 0.518}},
    {"quaternaryLabelColor", {0.753, 0.753, 0.753}, {0.380, 0.380, 0.380}},
    {"headerColor", {0.965, 0.961, 0.957}, {0.188, 0.188, 0.188}},
    {"headerTextColor", {0.180, 0.204, 0.212}, {0.933, 0.929, 0.925}},
    {"gridColor", {0.875, 0.871, 0.867}, {0.275, 0.275, 0.275}},
    {"highlightColor", {1, 1, 1}, {0.353, 0.353, 0.353}},
    {"shadowColor", {0, 0, 0}, {0, 0, 0}},
    {"knobColor", {0.690, 0.690, 0.690}, {0.459, 0.459, 0.459}},
    {"selectedKnobColor", {0.490, 0.490, 0.490}, {0.639, 0.639, 0.639}},
    {"scrollBarColor", {1, 1, 1}, {0.118, 0.118, 0.118}},
    {"windowFrameColor", {0.875, 0.871, 0.867}, {0.165, 0.165, 0.165}},
    {"windowFrameTextColor", {0.180, 0.204, 0.212}, {0.933, 0.929, 0.925}},
    {"rowBackgroundColor", {1, 1, 1}, {0.118, 0.118, 0.118}},
    {"alternateRowBackgroundColor", {0.965, 0.961, 0.957}, {0.165, 0.165, 0.165}},
    {"toolTipColor", {0.980, 0.980, 0.980}, {0.235, 0.235, 0.235}},
    {"toolTipTextColor", {0.180, 0.204, 0.212}, {0.933, 0.929, 0.925}},
};

// Menus: a white drop-down with a thin border; the bar has the window's
// colour with a line along its bottom.
constexpr Rgb kMenuLight{1, 1, 1}, kMenuDark{0.165, 0.165, 0.165};
constexpr Rgb kBarLight{0.965, 0.961, 0.957}, kBarDark{0.188, 0.188, 0.188};
constexpr Rgb kMenuBorderLight{0.804, 0.780, 0.761}, kMenuBorderDark{0.098, 0.098, 0.098};
constexpr Rgb kSeparatorLight{0.875, 0.871, 0.867}, kSeparatorDark{0.275, 0.275, 0.275};
// Buttons: flat, a hair darker while pressed.
constexpr Rgb kButtonLight{0.984, 0.980, 0.976}, kButtonDark{0.235, 0.235, 0.235};
constexpr Rgb kButtonPressedLight{0.871, 0.867, 0.863}, kButtonPressedDark{0.302, 0.302, 0.302};
constexpr Rgb kBorderLight{0.804, 0.780, 0.761}, kBorderDark{0.106, 0.106, 0.106};

constexpr CGFloat kScrollerWidth = 11;  // points across; GNUstep's own is 18
constexpr CGFloat kMenuBarHeight = 24;
constexpr CGFloat kMenuItemHeight = 24;
constexpr CGFloat kMenuSeparatorHeight = 9;  // GNUstep's separator item is as tall as an item
constexpr CGFloat kInterfaceFontSize = 13;   // the desktops' 10 pt at 96 dpi, in GNUstep's points

enum ControlState : int {  // GSThemeControlState
  kNormal = 0,
  kFirstResponder,
  kDisabled,
  kHighlightedFirstResponder,
  kHighlighted,
  kSelectedFirstResponder,
  kSelected,
};
constexpr NSUInteger kScrollerKnob = 2;                                     // NSScrollerKnob
constexpr NSUInteger kScrollerArrowsNone = 2;                               // NSScrollerArrowsNone
constexpr NSUInteger kLineBorder = 1, kBezelBorder = 2, kGrooveBorder = 3;  // NSBorderType
constexpr NSUInteger kMinYEdge = 1;                                         // NSMinYEdge

id theme = nil;        // the one theme object, retained for the process
id lightColors = nil;  // the "System" colour lists, retained
id darkColors = nil;
bool dark = false;
IMP oldCheckSpaceForParts = nullptr;

const Rgb& pick(const Rgb& light, const Rgb& darkValue) { return dark ? darkValue : light; }

id color(const Rgb& c) {
  return msgs(cls("NSColor"), "colorWithCalibratedRed:green:blue:alpha:", c.r, c.g, c.b, c.a);
}
id systemColor(const char* name) { return msgs(cls("NSColor"), name); }

void fillRect(NSRect rect, id fill) {
  msgs<void>(fill, "set");
  msgs<void>(cls("NSBezierPath"), "fillRect:", rect);
}

id roundedPath(NSRect rect, CGFloat radius) {
  return msgs(cls("NSBezierPath"), "bezierPathWithRoundedRect:xRadius:yRadius:", rect, radius, radius);
}

// A 1-point frame just inside `rect`, sharp at any scale.
void strokeFrame(NSRect rect, id line, CGFloat width, CGFloat radius) {
  CGFloat half = width / 2;
  NSRect inner =
      makeRect(rect.origin.x + half, rect.origin.y + half, rect.size.width - width, rect.size.height - width);
  if (inner.size.width <= 0 || inner.size.height <= 0) return;
  id path = radius > 0 ? roundedPath(inner, radius) : msgs(cls("NSBezierPath"), "bezierPathWithRect:", inner);
  msgs<void>(path, "setLineWidth:", width);
  msgs<void>(line, "set");
  msgs<void>(path, "stroke");
}

id makeColorList(bool forDark) {
  id list = msgs(msgs(cls("NSColorList"), "alloc"), "initWithName:", platformString("System"));
  for (const SystemColor& c : kSystemColors)
    msgs<void>(list, "setColor:forKey:", color(forDark ? c.dark : c.light), platformString(c.key));
  return list;
}

// --- the theme's methods ------------------------------------------------

id themeName(id, SEL) { return platformString("Brimlet"); }
id themeColors(id, SEL) { return dark ? darkColors : lightColors; }

id themeMenuBackground(id, SEL) { return color(pick(kMenuLight, kMenuDark)); }
id themeMenuBarBackground(id, SEL) { return color(pick(kBarLight, kBarDark)); }
id themeMenuBorder(id, SEL) { return color(pick(kMenuBorderLight, kMenuBorderDark)); }
id themeMenuSeparator(id, SEL) { return color(pick(kSeparatorLight, kSeparatorDark)); }
// The bar: only the bottom line; a drop-down: all four edges.
id themeMenuBorderForEdge(id self, SEL, NSUInteger edge, BOOL horizontal) {
  if (horizontal && edge != kMinYEdge) return nil;
  return themeMenuBorder(self, nullptr);
}
CGFloat themeMenuBarHeight(id, SEL) { return kMenuBarHeight; }
CGFloat themeMenuItemHeight(id, SEL) { return kMenuItemHeight; }
CGFloat themeMenuSeparatorHeight(id, SEL) { return kMenuSeparatorHeight; }
CGFloat themeMenuSeparatorInset(id, SEL) { return 8; }
BOOL themeDrawsMenuItemBorder(id, SEL, id, int, BOOL) { return NO; }

void themeDrawMenuBackground(id, SEL, id menuView, NSRect bounds, NSRect dirty, BOOL horizontal) {
  (void)menuView;
  (void)dirty;
  fillRect(bounds, horizontal ? color(pick(kBarLight, kBarDark)) : color(pick(kMenuLight, kMenuDark)));
  id line = color(pick(kMenuBorderLight, kMenuBorderDark));
  if (horizontal)
    fillRect(makeRect(bounds.origin.x, bounds.origin.y, bounds.size.width, 1), line);
  else
    strokeFrame(bounds, line, 1, 0);
}

// Flat items: the cell's background (the accent colour while highlighted),
// no bevel. In the bar the highlight keeps off the bottom line.
void themeDrawMenuItem(id, SEL, id cell, NSRect frame, id view, int, BOOL horizontal) {
  id background = msgs(cell, "backgroundColor");
  if (!background) return;
  if (horizontal) {
    frame = makeRect(frame.origin.x, frame.origin.y + 1, frame.size.width, frame.size.height - 1);
  } else if (view) {
    // Inside the menu's border.
    NSRect bounds = msgs<NSRect>(view, "bounds");
    CGFloat right = bounds.origin.x + bounds.size.width - 1, top = bounds.origin.y + bounds.size.height - 1;
    CGFloat left = frame.origin.x < bounds.origin.x + 1 ? bounds.origin.x + 1 : frame.origin.x;
    CGFloat bottom = frame.origin.y < bounds.origin.y + 1 ? bounds.origin.y + 1 : frame.origin.y;
    CGFloat maxX = frame.origin.x + frame.size.width > right ? right : frame.origin.x + frame.size.width;
    CGFloat maxY = frame.origin.y + frame.size.height > top ? top : frame.origin.y + frame.size.height;
    if (maxX <= left || maxY <= bottom) return;
    frame = makeRect(left, bottom, maxX - left, maxY - bottom);
  }
  fillRect(frame, background);
}

void themeDrawMenuSeparator(id, SEL, id, NSRect frame, id, BOOL horizontal) {
  if (horizontal) return;
  CGFloat inset = 8;
  fillRect(makeRect(frame.origin.x + inset, frame.origin.y + (frame.size.height - 1) / 2,
                    frame.size.width - 2 * inset, 1),
           color(pick(kSeparatorLight, kSeparatorDark)));
}

float themeScrollerWidth(id, SEL) { return static_cast<float>(kScrollerWidth); }

// A slim scroller: the track in the text's background, a rounded knob a few
// points narrower than the scroller, darker while it is dragged.
void themeDrawScroller(id, SEL, NSRect rect, id scroller, NSUInteger hitPart, BOOL horizontal) {
  NSRect bounds = msgs<NSRect>(scroller, "bounds");
  (void)rect;
  fillRect(bounds, systemColor("scrollBarColor"));
  // A hairline between the text and the track.
  id line = color(pick(kSeparatorLight, kSeparatorDark));
  if (horizontal)
    fillRect(makeRect(bounds.origin.x,
                      msgs<BOOL>(scroller, "isFlipped") ? bounds.origin.y
                                                        : bounds.origin.y + bounds.size.height - 1,
                      bounds.size.width, 1),
             line);
  else
    fillRect(makeRect(bounds.origin.x, bounds.origin.y, 1, bounds.size.height), line);
  NSRect knob = msgs<NSRect>(scroller, "rectForPart:", kScrollerKnob);
  if (knob.size.width <= 0 || knob.size.height <= 0) return;
  CGFloat across = 3, along = 2;
  if (horizontal)
    knob = makeRect(knob.origin.x + along, knob.origin.y + across, knob.size.width - 2 * along,
                    knob.size.height - 2 * across);
  else
    knob = makeRect(knob.origin.x + across + 0.5, knob.origin.y + along, knob.size.width - 2 * across - 0.5,
                    knob.size.height - 2 * along);
  if (knob.size.width <= 0 || knob.size.height <= 0) return;
  CGFloat radius = (horizontal ? knob.size.height : knob.size.width) / 2;
  msgs<void>(systemColor(hitPart == kScrollerKnob ? "selectedKnobColor" : "knobColor"), "set");
  msgs<void>(roundedPath(knob, radius), "fill");
}

// -[NSScroller checkSpaceForParts] while the theme is active: no arrows, so
// the knob's track is the whole scroller.
void scrollerCheckSpaceForParts(id self, SEL op) {
  if (gnustepThemeInstalled())
    if (auto* position = static_cast<NSUInteger*>(instanceVariableAddress(self, "_arrowsPosition")))
      *position = kScrollerArrowsNone;
  castFunction<void (*)(id, SEL)>(oldCheckSpaceForParts)(self, op);
}

bool pressed(int state) {
  return state == kHighlighted || state == kHighlightedFirstResponder || state == kSelected ||
         state == kSelectedFirstResponder;
}

// Flat buttons: a rounded fill with a thin border; the focus ring is drawn
// by -drawFocusFrame:view:.
void themeDrawButton(id, SEL, NSRect frame, id cell, id, int style, int state) {
  (void)cell;
  (void)style;
  NSRect body = makeRect(frame.origin.x + 1, frame.origin.y + 1, frame.size.width - 2, frame.size.height - 2);
  if (body.size.width <= 0 || body.size.height <= 0) return;
  Rgb fill = pressed(state) ? pick(kButtonPressedLight, kButtonPressedDark) : pick(kButtonLight, kButtonDark);
  msgs<void>(color(fill), "set");
  msgs<void>(roundedPath(body, 4), "fill");
  strokeFrame(body, color(pick(kBorderLight, kBorderDark)), 1, 4);
}

// The keyboard focus: a ring in the accent colour.
void themeDrawFocusFrame(id, SEL, NSRect frame, id) {
  Rgb ring = kAccent;
  strokeFrame(frame, color(ring), 2, 4);
}

// The text field whose text `window`'s field editor is editing (the first
// responder is the field editor working for it), or nil.
id fieldBeingEdited(id window) {
  id responder = window ? msgs(window, "firstResponder") : nil;
  if (!responder || !msgs<BOOL>(responder, "isKindOfClass:", cls("NSText"))) return nil;
  id field = msgs(responder, "delegate");
  return field && msgs<BOOL>(field, "isKindOfClass:", cls("NSTextField")) ? field : nil;
}

// True when `view` is a text field whose text is being edited.
bool editingInView(id view) { return view && fieldBeingEdited(msgs(view, "window")) == view; }

// -[NSWindow makeFirstResponder:]. As editing moves into or out of a text
// field, GNUstep redraws only the part of the field under the field editor,
// not the border that shows it here: a field left for another kept its
// accent ring, and one clicked into got it on two sides. Both are drawn
// again whole.
IMP oldMakeFirstResponder = nullptr;
BOOL windowMakeFirstResponder(id self, SEL op, id responder) {
  id before = fieldBeingEdited(self);
  BOOL made = castFunction<BOOL (*)(id, SEL, id)>(oldMakeFirstResponder)(self, op, responder);
  id after = fieldBeingEdited(self);
  if (before != after)
    for (id field : {before, after})
      if (field) msgs<void>(field, "setNeedsDisplay:", static_cast<BOOL>(YES));
  return made;
}

// -[NSTextFieldCell isOpaque]. GNUstep takes a text field that draws its
// background for opaque, as its own bezel paints the whole band around the
// text; the thin line here leaves the view behind showing beside it, and a
// field drawn again alone kept there whatever was drawn before (the inner
// half of the accent ring of a field no longer edited). Such a field is
// drawn with what lies behind it.
IMP oldTextFieldCellIsOpaque = nullptr;
BOOL textFieldCellIsOpaque(id self, SEL op) {
  if (gnustepThemeInstalled() && msgs<BOOL>(self, "isBezeled")) return NO;
  return castFunction<BOOL (*)(id, SEL)>(oldTextFieldCellIsOpaque)(self, op);
}

// Bezels and lines around text fields and boxes: one thin line; a field that
// is being edited shows the accent colour instead.
void themeDrawBorder(id, SEL, NSUInteger type, NSRect frame, id view) {
  if (type != kLineBorder && type != kBezelBorder && type != kGrooveBorder) return;
  if (type == kBezelBorder && editingInView(view)) {
    strokeFrame(frame, color(kAccent), 2, 0);
    return;
  }
  strokeFrame(frame, color(pick(kBorderLight, kBorderDark)), 1, 0);
}

// --- fonts -----------------------------------------------------------------

// The PostScript name of fontconfig's best sans-serif face of `weight`, into
// `out`; false when fontconfig has none.
bool sansFace(int weight, char* out, size_t capacity) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pattern) return false;
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* name = nullptr;
  bool found = match && FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name &&
               strlen(reinterpret_cast<const char*>(name)) < capacity;
  if (found) strcpy(out, reinterpret_cast<const char*>(name));
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

// The interface fonts, registered so that the user's own font defaults win.
// The document's font is chosen by the program and not touched.
void registerInterfaceFonts() {
  char regular[256], bold[256];
  id defaults = msgs(cls("NSMutableDictionary"), "dictionary");
  auto set = [&](const char* key, id value) {
    msgs<void>(defaults, "setObject:forKey:", value, platformString(key));
  };
  if (sansFace(FC_WEIGHT_REGULAR, regular, sizeof regular)) set("NSFont", platformString(regular));
  if (sansFace(FC_WEIGHT_BOLD, bold, sizeof bold)) set("NSBoldFont", platformString(bold));
  set("NSFontSize", msgs(cls("NSNumber"), "numberWithDouble:", static_cast<double>(kInterfaceFontSize)));
  msgs<void>(msgs(cls("NSUserDefaults"), "standardUserDefaults"), "registerDefaults:", defaults);
}

void add(Class klass, const char* selector, IMP imp, const char* types) {
  class_addMethod(klass, sel(selector), imp, types);
}

// Sends viewDidChangeEffectiveAppearance to `view` and the views inside it.
void tellAppearanceChanged(id view) {
  if (!view) return;
  msgs<void>(view, "viewDidChangeEffectiveAppearance");
  id subviews = msgs(view, "subviews");
  NSUInteger count = msgs<NSUInteger>(subviews, "count");
  for (NSUInteger i = 0; i < count; ++i) tellAppearanceChanged(msgs(subviews, "objectAtIndex:", i));
}

}  // namespace

bool installGnustepTheme() {
  if (theme) return true;
  Class base = objc_getClass("GSTheme");
  if (!base) return false;
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id chosen = msgs(defaults, "stringForKey:", platformString("GSTheme"));
  if (chosen && msgs<NSUInteger>(chosen, "length") > 0 &&
      !msgs<BOOL>(chosen, "isEqualToString:", platformString("Brimlet")))
    return false;

  registerInterfaceFonts();
  // NSColor must watch for themes before the first one arrives.
  msgs(cls("NSColor"), "class");
  // GNUstep's theme class sets up its default theme when first used.
  msgs(reinterpret_cast<id>(base), "theme");

  Class klass = objc_getClass("BrimletTheme");
  if (!klass) {
    klass = objc_allocateClassPair(base, "BrimletTheme", 0);
    const char* rect = "{_NSRect={_NSPoint=dd}{_NSSize=dd}}";
    auto types = [&](const char* pattern) {
      // "R" in a pattern stands for the rectangle's encoding.
      static char buffer[8][160];
      static int next = 0;
      char* out = buffer[next++ % 8];
      size_t n = 0;
      for (const char* p = pattern; *p && n + 40 < sizeof buffer[0]; ++p) {
        if (*p == 'R') {
          strcpy(out + n, rect);
          n += strlen(rect);
        } else {
          out[n++] = *p;
        }
      }
      out[n] = '\0';
      return static_cast<const char*>(out);
    };
    add(klass, "name", toImp(themeName), "@@:");
    add(klass, "colors", toImp(themeColors), "@@:");
    add(klass, "menuBackgroundColor", toImp(themeMenuBackground), "@@:");
    add(klass, "menuItemBackgroundColor", toImp(themeMenuBackground), "@@:");
    add(klass, "menuBarBackgroundColor", toImp(themeMenuBarBackground), "@@:");
    add(klass, "menuBorderColor", toImp(themeMenuBorder), "@@:");
    add(klass, "menuBarBorderColor", toImp(themeMenuBorder), "@@:");
    add(klass, "menuSeparatorColor", toImp(themeMenuSeparator), "@@:");
    add(klass, "menuBorderColorForEdge:isHorizontal:", toImp(themeMenuBorderForEdge), "@@:QC");
    add(klass, "menuBarHeight", toImp(themeMenuBarHeight), "d@:");
    add(klass, "menuItemHeight", toImp(themeMenuItemHeight), "d@:");
    add(klass, "menuSeparatorHeight", toImp(themeMenuSeparatorHeight), "d@:");
    add(klass, "menuSeparatorInset", toImp(themeMenuSeparatorInset), "d@:");
    add(klass, "drawsBorderForMenuItemCell:state:isHorizontal:", toImp(themeDrawsMenuItemBorder), "C@:@iC");
    add(klass, "drawBackgroundForMenuView:withFrame:dirtyRect:horizontal:", toImp(themeDrawMenuBackground),
        types("v@:@RRC"));
    add(klass, "drawBorderAndBackgroundForMenuItemCell:withFrame:inView:state:isHorizontal:",
        toImp(themeDrawMenuItem), types("v@:@R@iC"));
    add(klass,
        "drawSeparatorItemForMenuItemCell:withFrame:inView:isHorizontal:", toImp(themeDrawMenuSeparator),
        types("v@:@R@C"));
    add(klass, "defaultScrollerWidth", toImp(themeScrollerWidth), "f@:");
    add(klass, "drawScrollerRect:inView:hitPart:isHorizontal:", toImp(themeDrawScroller), types("v@:R@QC"));
    add(klass, "drawButton:in:view:style:state:", toImp(themeDrawButton), types("v@:R@@ii"));
    add(klass, "drawFocusFrame:view:", toImp(themeDrawFocusFrame), types("v@:R@"));
    add(klass, "drawBorderType:frame:view:", toImp(themeDrawBorder), types("v@:QR@"));
    objc_registerClassPair(klass);
  }

  if (!oldCheckSpaceForParts)
    oldCheckSpaceForParts =
        replaceInstanceMethod("NSScroller", "checkSpaceForParts", toImp(scrollerCheckSpaceForParts), "v@:");
  if (!oldTextFieldCellIsOpaque)
    oldTextFieldCellIsOpaque =
        replaceInstanceMethod("NSTextFieldCell", "isOpaque", toImp(textFieldCellIsOpaque), "c@:");
  if (!oldMakeFirstResponder)
    oldMakeFirstResponder =
        replaceInstanceMethod("NSWindow", "makeFirstResponder:", toImp(windowMakeFirstResponder), "c@:@");
  lightColors = makeColorList(false);
  darkColors = makeColorList(true);
  theme = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "initWithBundle:", static_cast<id>(nil));
  if (!theme) return false;
  msgs<void>(reinterpret_cast<id>(base), "setTheme:", theme);
  // GNUstep loads the theme its GSTheme default names whenever the defaults
  // change; naming this one keeps it.
  id name = msgs(cls("NSMutableDictionary"), "dictionary");
  msgs<void>(name, "setObject:forKey:", platformString("Brimlet"), platformString("GSTheme"));
  msgs<void>(defaults, "registerDefaults:", name);
  return true;
}

bool gnustepThemeInstalled() { return theme && msgs(cls("GSTheme"), "theme") == theme; }

bool gnustepThemeDark() { return gnustepThemeInstalled() && dark; }

void setGnustepThemeDark(bool wanted) {
  if (!gnustepThemeInstalled() || dark == wanted) return;
  dark = wanted;
  // What GNUstep does when a theme is activated, without rebuilding the
  // menus: the system colours are taken from the theme's list again...
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"), "postNotificationName:object:",
             gnustepStringConstant("GSThemeDidActivateNotification", "GSThemeDidActivateNotification"),
             theme);
  // ...and every window is drawn again, its views told their colours changed.
  // (Before the application object exists there is no window yet.)
  id* application = static_cast<id*>(dlsym(RTLD_DEFAULT, "NSApp"));
  if (!application || !*application) return;
  id windows = msgs(*application, "windows");
  NSUInteger count = msgs<NSUInteger>(windows, "count");
  for (NSUInteger i = 0; i < count; ++i) {
    id window = msgs(windows, "objectAtIndex:", i);
    id frameView = msgs(msgs(window, "contentView"), "superview");
    tellAppearanceChanged(frameView ? frameView : msgs(window, "contentView"));
    msgs<void>(frameView ? frameView : msgs(window, "contentView"),
               "setNeedsDisplay:", static_cast<BOOL>(YES));
  }
}

#endif
