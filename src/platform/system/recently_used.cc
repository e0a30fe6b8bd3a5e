/*
 * Adds files to the desktop's recent-file list and picks text files out of it, through GLib. Both
 * operations find the list's path from the environment or the password database and parse it into
 * a fresh GBookmarkFile, freed before they return. Adding changes that copy in memory and writes
 * it back; listing filters the entries, checks them against the disk and sorts them. On macOS both
 * are stubs.
 */
#include "platform/system/recently_used.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if !defined(__APPLE__)
#include <glib.h>
#endif

bool recentlyUsedFilePath(std::string* out) {
  const char* data = getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') {
    *out = std::string(data) + "/recently-used.xbel";
    return true;
  }
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    struct passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return false;
  *out = std::string(home) + "/.local/share/recently-used.xbel";
  return true;
}

#if defined(__APPLE__)

bool addRecentlyUsed(const char*) { return false; }
std::vector<std::string> recentlyUsedTextFiles(size_t) { return {}; }

#else

namespace {

// The list at `file`, empty when there is none yet; null when it cannot be read.
GBookmarkFile* loadList(const std::string& file) {
  GBookmarkFile* list = g_bookmark_file_new();
  GError* error = nullptr;
  if (!g_bookmark_file_load_from_file(list, file.c_str(), &error)) {
    bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    g_error_free(error);
    // A missing file leaves the new list empty and usable, so the first recorded file can create
    // it. Other errors give null, which keeps addRecentlyUsed from overwriting a list it could not
    // read.
    if (!missing) {
      g_bookmark_file_free(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace

bool addRecentlyUsed(const char* path) {
  std::string file;
  if (!recentlyUsedFilePath(&file)) return false;
  gchar* absolute = g_canonicalize_filename(path, nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  if (!uri) return false;
  GBookmarkFile* list = loadList(file);
  bool written = false;
  if (list) {
    // An entry already in the list keeps its MIME type, which another program may have set.
    if (!g_bookmark_file_has_item(list, uri)) g_bookmark_file_set_mime_type(list, uri, "text/plain");
    // Counts the use and stamps the entry's modification and visit with now.
    g_bookmark_file_add_application(list, uri, kRecentApplicationName, kRecentApplicationExec);
    GDateTime* now = g_date_time_new_now_utc();
    g_bookmark_file_set_visited_date_time(list, uri, now);
    g_date_time_unref(now);
    // The folder may not exist yet: /home/u/.local/share/recently-used.xbel gives
    // /home/u/.local/share, made with its parents if needed.
    std::string directory = file.substr(0, file.rfind('/'));
    written = g_mkdir_with_parents(directory.c_str(), 0700) == 0 &&
              g_bookmark_file_to_file(list, file.c_str(), nullptr);
    g_bookmark_file_free(list);
  }
  g_free(uri);
  return written;
}

std::vector<std::string> recentlyUsedTextFiles(size_t limit) {
  std::string file;
  if (!recentlyUsedFilePath(&file)) return {};
  GBookmarkFile* list = loadList(file);
  if (!list) return {};
  struct Entry {
    std::string path;
    gint64 modified;  // microseconds since 1970
  };
  std::vector<Entry> entries;
  gsize count = 0;
  gchar** uris = g_bookmark_file_get_uris(list, &count);
  for (gsize i = 0; i < count; i++) {
    gchar* mime = g_bookmark_file_get_mime_type(list, uris[i], nullptr);
    bool text = (mime && strncmp(mime, "text/", 5) == 0) ||
                g_bookmark_file_has_application(list, uris[i], kRecentApplicationName, nullptr);
    g_free(mime);
    // Null for a URI that names no local file, such as an http one, so the entry is skipped below.
    gchar* path = text ? g_filename_from_uri(uris[i], nullptr, nullptr) : nullptr;
    struct stat status;
    if (path && stat(path, &status) == 0 && S_ISREG(status.st_mode)) {
      GDateTime* modified = g_bookmark_file_get_modified_date_time(list, uris[i], nullptr);
      // An entry without a modification time gets 0 and so sorts behind dated ones; 2 s and 5 µs
      // become 2000005.
      entries.push_back(
          {path,
           modified ? g_date_time_to_unix(modified) * 1000000 + g_date_time_get_microsecond(modified) : 0});
    }
    g_free(path);
  }
  g_strfreev(uris);
  g_bookmark_file_free(list);
  // Stable, so entries with equal times keep the list's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  std::vector<std::string> paths;
  // The limit is applied after sorting, so the oldest entries are the ones dropped.
  for (size_t i = 0; i < entries.size() && i < limit; i++) paths.push_back(entries[i].path);
  return paths;
}

#endif
