// GNUstep's own interface images still load by name once the image reps that
// only widen the search are gone.
#include <gtest/gtest.h>

#include "gnustep_test_helpers.h"

namespace {

using gnustep_test::str;

TEST(GnustepImages, InterfaceImagesStillLoadByName) {
  for (const char* name : {"NSMenuCheckmark", "NSMenuArrow", "common_ArrowDown"}) {
    id image = msgs(cls("NSImage"), "imageNamed:", str(name));
    ASSERT_NE(image, nil) << name;
    NSSize size = msgs<NSSize>(image, "size");
    EXPECT_GT(size.width, 0) << name;
    EXPECT_GT(size.height, 0) << name;
  }
}

TEST(GnustepImages, TiffAndPngStayReadable) {
  id types = msgs(cls("NSImage"), "imageFileTypes");
  for (const char* type : {"tiff", "png"})
    EXPECT_TRUE(msgs<BOOL>(types, "containsObject:", str(type))) << type;
  id reps = msgs(cls("NSImageRep"), "registeredImageRepClasses");
  id imageMagickRep = cls("GSImageMagickImageRep");
  if (imageMagickRep) {
    EXPECT_FALSE(msgs<BOOL>(reps, "containsObject:", imageMagickRep));
  }
}

}  // namespace
