// The freedesktop portals over the session bus, through GIO's GDBus: the
// file chooser (org.freedesktop.portal.FileChooser) and the appearance
// setting (org.freedesktop.appearance color-scheme of
// org.freedesktop.portal.Settings). The connection is the program's own
// (a bus that goes away never ends the process) and is made only when the
// environment names a session bus: none is ever started. Its signals are
// delivered on a GLib context of its own, run from the caller's loop.
//
// What always holds: every call answers within the time given (a portal
// that does not answer counts as absent) and leaves nothing subscribed.
#pragma once

#include <cstdint>
#include <string>

enum class PortalAnswer {
  Unavailable,  // no bus, no portal or no file chooser answered: use another way
  Cancelled,    // the user closed the chooser without a choice
  Chosen,       // `path` holds the chosen file
};

struct PortalFileRequest {
  bool save = false;        // SaveFile, else OpenFile
  std::string parent;       // the parent window as the portal names it ("x11:1a00003"), or ""
  std::string title;        // the dialog's title
  std::string filterLabel;  // the name of the text-files filter ("Text files")
  std::string allLabel;     // the name of the filter that shows every file
  std::string folder;       // save: the folder to start in, or ""
  std::string name;         // save: the proposed file name, or ""
};

// Asks the portal's file chooser and waits for its answer, calling `pump`
// (with `data`) about every 30 ms meanwhile so that the caller's windows stay
// drawn. Unavailable when no portal answered within `timeoutMs`
// milliseconds or the chooser could not be shown; `path` (UTF-8, the
// file-system path) is set only for Chosen.
PortalAnswer askPortalForFile(const PortalFileRequest& request, int timeoutMs, void (*pump)(void*),
                              void* data, std::string* path);

// The desktop's colour scheme: 0 no preference, 1 prefers dark, 2 prefers
// light. False when no settings portal answered within `timeoutMs`.
bool readPortalColorScheme(int timeoutMs, uint32_t* scheme);
// Calls `changed` with the new scheme whenever the portal announces one
// (from runPortalEvents). False when there is no bus. Once only.
bool watchPortalColorScheme(void (*changed)(uint32_t scheme));
// A descriptor that becomes readable when portal events wait to be run, or
// -1 when there is no bus; runPortalEvents runs them without blocking.
int portalEventDescriptor();
void runPortalEvents();
