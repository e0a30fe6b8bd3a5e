/*
 * Sorts command-line paths: the first is tested on disk and becomes either an empty document or a
 * load, and the others go to new processes.
 */
#include "shell/open_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/load_file.h"
#include "shell/editor_state.h"
#include "shell/new_process.h"
#include "shell/recent_files.h"
#include "shell/title_status.h"

bool isNewFileInExistingDirectory(const char* path) {
  size_t length = strlen(path);
  if (length == 0 || length >= kPathCapacity || path[length - 1] == '/') return false;
  struct stat status;
  // errno means something only after stat has failed; another error, such as EACCES, returns
  // false, so the path goes to loadFile.
  if (stat(path, &status) == 0 || errno != ENOENT) return false;
  char directory[kPathCapacity];
  const char* slash = strrchr(path, '/');
  if (!slash) {
    strcpy(directory, ".");
  } else if (slash == path) {
    // Cutting at the slash would leave an empty name here, which stat rejects.
    strcpy(directory, "/");
  } else {
    // "/tmp/a.txt" has its last slash at index 4, so four bytes, "/tmp", are copied.
    memcpy(directory, path, slash - path);
    directory[slash - path] = '\0';
  }
  return stat(directory, &status) == 0 && S_ISDIR(status.st_mode);
}

bool startNewDocumentAt(const char* path) {
  size_t length = strlen(path);
  if (length == 0 || length >= kPathCapacity) return false;
  memcpy(editor.path, path, length + 1);
  editor.hasPath = true;
  editor.modified = false;
  editor.encoding = Utf8;
  // No file was read, so Save has nothing to compare with and simply creates it.
  editor.diskStamp = FileStamp{};
  updateTitle();
  return true;
}

void openCommandLinePaths(const char* const* paths, int count) {
  if (count <= 0) return;
  // A new document is not added to the recent files, as nothing exists on disk yet.
  if (isNewFileInExistingDirectory(paths[0]))
    startNewDocumentAt(paths[0]);
  else if (loadFile(paths[0]))
    rememberRecentDocument();
  for (int i = 1; i < count; ++i) openInNewProcess(paths[i]);
}
