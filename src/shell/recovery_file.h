// The recovery file: where unsaved changes go when the program must end and
// nobody can be asked (a hang-up).
//
// It lies next to the document, named after it: "<path>.recovered", or
// "<path>.recovered.1", ".2" ... when that name is taken; an untitled
// document's is "Untitled.recovered" ("Adsız.recovered") in the home
// directory, which is also used (with the document's file name) when
// nothing can be written in the document's directory. It holds the text as UTF-8 (the text in memory,
// whatever the document's encoding), is created exclusively with mode 0600 (never following, reusing or
// replacing what holds a name) and is synced to disk.
#pragma once

#include <cstddef>

// Writes the document's text to a new recovery file and puts its path into `pathOut`
// (`capacity` bytes, NUL-terminated). False with errno when none could be written; nothing is
// left behind then.
bool writeRecoveryFile(char* pathOut, size_t capacity);
