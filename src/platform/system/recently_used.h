// The desktop's shared list of recently used files: on Linux the XBEL file
// $XDG_DATA_HOME/recently-used.xbel (~/.local/share/recently-used.xbel when
// the variable is unset or not absolute), read and written through GLib's
// GBookmarkFile as GTK programs do, so each sees the files the others
// opened. On macOS there is no such file: nothing is kept and the list is
// empty.
//
// Paths are file-system bytes (absolute or relative to the working
// directory); the list holds them as file URIs. Every call reads the file
// anew; a write replaces it whole (a new file renamed over the old one).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* kRecentApplicationName = "Brimlet";
inline constexpr const char* kRecentApplicationExec = "brimlet %u";

// The list's path into *out. False when there is no home to put it in.
bool recentlyUsedFilePath(std::string* out);
// Records that this program used the file at `path` now: the entry (made with the MIME
// type text/plain when it is new) gains this program as one of its applications and the
// time as its modification and visit. False when the list cannot be read or written.
bool addRecentlyUsed(const char* path);
// The local files of the list that exist and are text (a MIME type text/...) or were used
// by this program, most recently modified first, at most `limit` of them, as absolute paths.
std::vector<std::string> recentlyUsedTextFiles(size_t limit);
