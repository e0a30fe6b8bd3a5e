// Reading a screen scale from the X resources (gnustep_scale_factor.cc).
#pragma once

#if !defined(__APPLE__)

// The scale Xft.dpi gives in an X resource string ("Xft.dpi:\t192\n..." gives 2):
// dpi / 96; 0 when the string is null, has no Xft.dpi line, or its value is not a
// number from 48 to 960.
double scaleFactorFromResources(const char* resources);

#endif
