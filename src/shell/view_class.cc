/*
 * Makes two Objective-C classes at run time, the document view and the line-number ruler, by
 * pairing selector names with plain functions, most of which live in other modules. The runtime
 * then calls those functions when AppKit or another sender messages a view. buildViewClass leaves
 * its class in `editor.viewClass`, which addFindMethods and addDropMethods read to extend the same
 * class, so it has to run before them. addDropMethods also needs the document view itself to
 * exist.
 */
#include "shell/view_class.h"

#include <cstdio>
#include <cstdlib>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/font.h"
#include "display/gutter.h"
#include "display/render.h"
#include "input/clipboard.h"
#include "input/gutter_mouse.h"
#include "input/input_method.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "search/find_bar.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/idle_gap.h"
#include "shell/new_process.h"
#include "text/selection.h"
#include "text/undo.h"

namespace {

BOOL answerYes(id, SEL) { return YES; }

// `types` is the runtime's encoding of the function: the return type, then self (@) and the
// selector (:), then the arguments, so "v@:@" is a void method taking one object. Nothing checks
// it against the function behind `imp`, so both must change together. An inherited method is
// overridden, but a selector this class itself already has keeps its first function.
void addTo(Class klass, const char* name, IMP imp, const char* types) {
  class_addMethod(klass, sel(name), imp, types);
}

}  // namespace

void viewSelectAll(id, SEL, id) { selectAllText(); }
// The history holds committed text only, so a composition ends before it is replayed.
void viewUndoAction(id, SEL, id) {
  endComposition();
  performUndo();
}
void viewRedoAction(id, SEL, id) {
  endComposition();
  performRedo();
}

Class buildViewClass() {
  Class superclass = objc_getClass("NSView");
  if (!superclass) {
    fputs("Brimlet: NSView sınıfı yok, AppKit yüklenmemiş\n", stderr);
    abort();
  }
  // A class name can be allocated only once per process, so a second call finds the registered
  // class. The pointer is stored again because start-up zeroes `editor`, while the class outlives
  // that.
  if (Class existing = objc_getClass("BrimletView")) {
    editor.viewClass = existing;
    return existing;
  }
  Class klass = objc_allocateClassPair(superclass, "BrimletView", 0);

  // Before registration.
  addTo(klass, "wantsUpdateLayer", toImp(answerYes), "c@:");
  // AppKit calls this instead of drawRect: because wantsUpdateLayer answers yes and
  // buildDocumentView makes the view layer-backed.
  addTo(klass, "updateLayer", toImp(viewUpdateLayer), "v@:");
  // Puts y = 0 at the top of the view with y growing downwards, unlike the content view around it.
  addTo(klass, "isFlipped", toImp(answerYes), "c@:");
  addTo(klass, "changeFont:", toImp(viewChangeFont), "v@:@");
  addTo(klass, "viewDidChangeEffectiveAppearance", toImp(viewDidChangeEffectiveAppearanceImpl), "v@:");
  addTo(klass, "fontRemoteChanged:", toImp(viewFontRemoteChanged), "v@:@");
  // buildDocumentView names this selector when it observes the clip view's bounds, so the two
  // spellings must stay the same.
  addTo(klass, "boundsDidChange:", toImp(viewBoundsDidChange), "v@:@");
  addTo(klass, "wrapSlice:", toImp(viewWrapSlice), "v@:@");
  addTo(klass, "moveGapSlice:", toImp(viewMoveGapSlice), "v@:@");
  addTo(klass, "mouseDown:", toImp(viewMouseDown), "v@:@");
  addTo(klass, "mouseDragged:", toImp(viewMouseDragged), "v@:@");
  addTo(klass, "mouseUp:", toImp(viewMouseUp), "v@:@");
  addTo(klass, "autoscrollTick:", toImp(viewAutoscrollTick), "v@:@");
  addTo(klass, "cut:", toImp(viewCut), "v@:@");
  addTo(klass, "copy:", toImp(viewCopy), "v@:@");
  addTo(klass, "paste:", toImp(viewPaste), "v@:@");
  addTo(klass, "selectAll:", toImp(viewSelectAll), "v@:@");
  objc_registerClassPair(klass);

  // After registration.
  addTo(klass, "acceptsFirstResponder", toImp(answerYes), "c@:");
  addTo(klass, "keyDown:", toImp(viewKeyDown), "v@:@");
  addTo(klass, "insertText:", toImp(viewInsertText), "v@:@");
  // The argument is itself a selector, hence the second colon in the encoding.
  addTo(klass, "doCommandBySelector:", toImp(viewDoCommandBySelector), "v@::");
  addTo(klass, "blinkTick:", toImp(viewBlinkTick), "v@:@");
  addTo(klass, "viewDidMoveToWindow", toImp(viewDidMoveToWindowImpl), "v@:");
  addTo(klass, "windowBecameKey:", toImp(viewWindowBecameKey), "v@:@");
  addTo(klass, "windowResignedKey:", toImp(viewWindowResignedKey), "v@:@");
  addTo(klass, "otherMouseDown:", toImp(viewOtherMouseDown), "v@:@");
  // The input-method client methods, then the class adopts NSTextInputClient
  // when the runtime knows that protocol.
  class_replaceMethod(klass, sel("insertText:replacementRange:"), toImp(viewInsertTextReplacementRange),
                      "v@:@{_NSRange=QQ}");
  // Ranges are passed by value, so each is spelled out as a struct of two unsigned 64-bit fields.
  addTo(klass, "setMarkedText:selectedRange:replacementRange:", toImp(viewSetMarkedText),
        "v@:@{_NSRange=QQ}{_NSRange=QQ}");
  addTo(klass, "unmarkText", toImp(viewUnmarkText), "v@:");
  addTo(klass, "hasMarkedText", toImp(viewHasMarkedText), "c@:");
  addTo(klass, "markedRange", toImp(viewMarkedRange), "{_NSRange=QQ}@:");
  addTo(klass, "selectedRange", toImp(viewSelectedRange), "{_NSRange=QQ}@:");
  // The caret in the encoding marks a pointer: the second range is an output the function can fill
  // in.
  addTo(klass, "attributedSubstringForProposedRange:actualRange:", toImp(viewAttributedSubstring),
        "@@:{_NSRange=QQ}^{_NSRange=QQ}");
  addTo(klass, "validAttributesForMarkedText", toImp(viewValidAttributesForMarkedText), "@@:");
  addTo(klass, "firstRectForCharacterRange:actualRange:", toImp(viewFirstRectForCharacterRange),
        "{CGRect={CGPoint=dd}{CGSize=dd}}@:{_NSRange=QQ}^{_NSRange=QQ}");
  addTo(klass, "characterIndexForPoint:", toImp(viewCharacterIndexForPoint), "Q@:{CGPoint=dd}");
  // This only records the conformance; it neither adds nor checks methods, so the ones above must
  // cover the protocol.
  if (Protocol* client = objc_getProtocol("NSTextInputClient")) class_addProtocol(klass, client);
  // Undo and Redo, added next, go into this same class object, so the stored pointer sees them
  // too.
  editor.viewClass = klass;
  addTo(klass, "undoAction:", toImp(viewUndoAction), "v@:@");
  addTo(klass, "redoAction:", toImp(viewRedoAction), "v@:@");
  return klass;
}

Class buildGutterViewClass() {
  if (Class existing = objc_getClass("BrimletGutterView")) return existing;
  Class superclass = objc_getClass("NSRulerView");
  // Unlike a missing NSView this is not fatal: makeGutterView gives up on null and the editor runs
  // without the ruler.
  if (!superclass) return nullptr;
  Class klass = objc_allocateClassPair(superclass, "BrimletGutterView", 0);
  addTo(klass, "wantsUpdateLayer", toImp(answerYes), "c@:");
  addTo(klass, "updateLayer", toImp(gutterUpdateLayer), "v@:");
  addTo(klass, "isFlipped", toImp(answerYes), "c@:");
  addTo(klass, "mouseDown:", toImp(gutterMouseDown), "v@:@");
  addTo(klass, "mouseDragged:", toImp(gutterMouseDragged), "v@:@");
  addTo(klass, "mouseUp:", toImp(gutterMouseUp), "v@:@");
  addTo(klass, "gutterAutoscrollTick:", toImp(gutterAutoscrollTick), "v@:@");
  objc_registerClassPair(klass);
  return klass;
}

void addFindMethods() {
  // Methods added to a registered class also reach instances that already exist, so this may run
  // after the document view is made.
  Class klass = editor.viewClass;
  addTo(klass, "findAction:", toImp(viewFindAction), "v@:@");
  addTo(klass, "findNextAction:", toImp(viewFindNextAction), "v@:@");
  addTo(klass, "findPrevAction:", toImp(viewFindPrevAction), "v@:@");
  addTo(klass, "findReplaceAction:", toImp(viewFindReplaceAction), "v@:@");
  addTo(klass, "replaceAction:", toImp(viewReplaceAction), "v@:@");
  addTo(klass, "replaceAllAction:", toImp(viewReplaceAllAction), "v@:@");
  addTo(klass, "control:textView:doCommandBySelector:", toImp(viewControlTextViewDoCommand), "c@:@@:");
  addTo(klass, "closeFindBarAction:", toImp(viewCloseFindBarAction), "v@:@");
  addTo(klass, "findOptionsChanged:", toImp(viewFindOptionsChanged), "v@:@");
  addTo(klass, "controlTextDidChange:", toImp(viewControlTextDidChange), "v@:@");
  addTo(klass, "findCountSlice:", toImp(viewFindCountSlice), "v@:@");
}

void addDropMethods() {
  Class klass = editor.viewClass;
  // Returns a mask of drag operations, hence the unsigned long. AppKit asks
  // prepareForDragOperation: on the drop, and performDragOperation: follows only if that answers
  // yes.
  addTo(klass, "draggingEntered:", toImp(viewDraggingEntered), "L@:@");
  addTo(klass, "prepareForDragOperation:", toImp(viewPrepareForDragOperation), "c@:@");
  addTo(klass, "performDragOperation:", toImp(viewPerformDragOperation), "c@:@");
  // Registration belongs to one view, not to the class, and limits the drags it is told about to
  // those carrying file URLs.
  id types = msg<id>(cls("NSArray"), sel("arrayWithObject:"), makeString("public.file-url"));
  msg<void>(editor.documentView, sel("registerForDraggedTypes:"), types);
}
