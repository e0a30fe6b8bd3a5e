#include "shell/application_icon.h"

#include "platform/gnustep/program_icon.h"

bool installApplicationIcon() {
  // Start-up runs once in the program; the tests build the editor many times.
  static bool installed = false;
  if (!installed) installed = installProgramIcon(kApplicationIconPng, kApplicationIconPngSize);
  return installed;
}
