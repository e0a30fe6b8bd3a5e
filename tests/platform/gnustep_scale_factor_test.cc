// The scale read from the X resources' Xft.dpi.
#include "platform/gnustep/gnustep_scale_factor.h"

#include <gtest/gtest.h>

TEST(GnustepScaleFactor, XftDpiGivesTheScale) {
  struct Case {
    // Lines of name, colon and value; null is tested apart from the empty string, and both must
    // give 0.
    const char* resources;
    // The dpi over 96, so 144 gives 1.5; 0 when Xft.dpi is missing, malformed, not positive or as
    // large as 100000.
    double scale;
  } cases[] = {
      {"Xft.dpi:\t192\n", 2},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi: 96", 1},
      {"Xft.dpi:\t192.0  \n", 2},
      {"*.dpi:\t192\nXcursor.size:\t48\n", 0},
      {"Xft.dpi:\n", 0},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpi:\t192x\n", 0},
      {"Xft.dpi:\t0\n", 0},
      {"Xft.dpi:\t-192\n", 0},
      {"Xft.dpi:\t100000\n", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(scaleFactorFromResources(c.resources), c.scale)
        << (c.resources ? c.resources : "(null)");
}
