// The program's own look on GNUstep: a theme (a subclass of GNUstep's
// GSTheme, "BrimletTheme", built at run time) that is set at start-up, so
// nothing has to be installed beside the program. It is light and flat like
// the GTK desktops it runs on: light window, menu and menu-bar backgrounds,
// menu items without bevels and with thin separators, slim scrollers without
// arrows, flat buttons and text fields whose focus shows in the accent
// colour, and the desktop's sans-serif face (from fontconfig) for the
// interface. Its dark variant also darkens the text area (the document view
// draws in the system colours). A user who chose a GNUstep theme of their
// own (the GSTheme default) keeps it: then none of this is set.
//
// What always holds: once installed, the theme stays GNUstep's current theme
// and its colour list is GNUstep's "System" list, light or dark.
#pragma once

#if !defined(__APPLE__)

// Builds and sets the theme and registers the interface fonts; call once at
// start-up before any window or font exists. False when the user's own theme
// is kept or GNUstep has no theme class (nothing is then changed).
bool installGnustepTheme();
// True when the program's theme is GNUstep's current one.
bool gnustepThemeInstalled();
// Switches between the light and the dark variant, live: every window is
// redrawn and views are told their appearance changed. Does nothing when
// the theme is not installed or already in that variant.
void setGnustepThemeDark(bool dark);
// True while the dark variant is shown.
bool gnustepThemeDark();

#endif
