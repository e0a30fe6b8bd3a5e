// The commands on the document as a whole: New, Open, Save, Save As, Close
// and Quit, and the "Save changes?" question that guards unsaved changes.
// They are methods of the delegate object, reached from the File and
// application menus or asked by the platform (closing the window, quitting).
#pragma once

#include "platform/objc_msg.h"

inline constexpr NSUInteger kTerminateCancel = 0;  // NSTerminateCancel
inline constexpr NSUInteger kTerminateNow = 1;     // NSTerminateNow

// True when the current document may be dropped: it is not modified, or the user
// answered "Don't Save", or answered "Save" and the save succeeded.
bool confirmDiscardChanges();
// saveDocument (files/save_file), and on success the document's path goes into the
// recently used files. True when the document was written.
bool saveDocumentRemembered(bool askForPath);
// True while confirmDiscardChanges has its question up.
bool discardQuestionIsUp();
// Makes the document empty, untitled, UTF-8 and not modified, with no undo history;
// word wrap, font and status bar stay as they are.
void resetDocument();

// Runs the Open panel; true with the chosen file's path in `path` (kPathCapacity
// bytes), false when it was cancelled or the path does not fit.
bool chooseFileToOpen(char* path);
// Loads `path` here as Open does: into the recently used files, or an empty
// document when the load fails. Asks nothing.
void openChosenFile(const char* path);

// Gives the Save panel its title and proposes the document's folder and file
// name ("Untitled.txt" or "Adsız.txt" for a document without a path).
void prepareSavePanel(id panel);

// -[BrimletDelegate doNew:]: resetDocument once confirmDiscardChanges allows it.
void delegateDoNew(id self, SEL cmd, id sender);
// -[BrimletDelegate doOpen:]: asks, then the Open panel; loads the chosen file here
// (an empty document when that fails).
void delegateDoOpen(id self, SEL cmd, id sender);
// -[BrimletDelegate doSave:]: saves to the document's path (asks for one when there is none).
void delegateDoSave(id self, SEL cmd, id sender);
// -[BrimletDelegate doSaveAs:]: saves to a path chosen in the Save panel.
void delegateDoSaveAs(id self, SEL cmd, id sender);
// -[BrimletDelegate windowShouldClose:]: YES (and the modified flag cleared) when allowed.
BOOL delegateWindowShouldClose(id self, SEL cmd, id window);
// -[BrimletDelegate applicationShouldTerminate:]: kTerminateNow when allowed, else kTerminateCancel.
NSUInteger delegateApplicationShouldTerminate(id self, SEL cmd, id application);
// -[BrimletDelegate revertDocumentToSaved:]: reloads the file, after asking when the document
// is modified ("Revert to the saved version of “a.txt”?"); the caret stays where it was, as
// far as the text reaches. A beep for an untitled document; a failed load leaves it as it was.
void delegateRevertDocumentToSaved(id self, SEL cmd, id sender);
