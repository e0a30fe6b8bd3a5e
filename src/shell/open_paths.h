// Opening the documents named on the command line: the first in this
// process, each further one in a new process of the program (as files from
// outside open), and a path that does not exist yet as a new document.
//
// No state of its own; the document lives in `editor`. Paths are
// NUL-terminated UTF-8, relative ones to the current directory.
#pragma once

// True when nothing exists at `path` (stat fails with ENOENT; a dangling symbolic link counts as
// nothing) and its directory does: the part before the last '/', "." without one, "/" for "/name".
// False for an empty path and for one that ends in '/'.
bool isNewFileInExistingDirectory(const char* path);
// Makes the document an empty, unmodified UTF-8 one whose path is `path` (shorter than 4096
// bytes), with no file stamp, so that Save creates the file; refreshes the title. False, nothing
// changed, when the path is too long.
bool startNewDocumentAt(const char* path);
// Opens the first of `paths` here: a new document for a new file in an existing directory, else
// loadFile (whose alert reports a failure and leaves the empty document). Each further path
// goes to openInNewProcess. Nothing for `count` 0.
void openCommandLinePaths(const char* const* paths, int count);
