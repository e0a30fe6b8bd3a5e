// The program's icon on GNUstep: the PNG becomes the image GNUstep takes as
// the application's icon (named "GNUstep" for a program without a bundle),
// from which its X back end makes every window's _NET_WM_ICON; bytes that are
// no image change nothing. The end-to-end install test reads the property
// back from the installed program's window.
#include "platform/gnustep/program_icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/objc_msg.h"

namespace {

id namedImage() {
  return msgs(cls("NSImage"), "imageNamed:", msgs(cls("NSString"), "stringWithUTF8String:", "GNUstep"));
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ProgramIcon, ThePngBecomesTheImageGnustepTakesAsTheApplicationsIcon) {
  std::string png = fileBytes(BRIMLET_SOURCE_DIR "/data/icons/brimlet-64.png");
  ASSERT_GT(png.size(), 8u);

  id before = namedImage();
  const char garbage[] = "not a picture at all";
  EXPECT_FALSE(installProgramIcon(garbage, sizeof garbage));
  EXPECT_EQ(namedImage(), before);

  ASSERT_TRUE(installProgramIcon(png.data(), png.size()));
  id image = namedImage();
  ASSERT_NE(image, nullptr);
  EXPECT_NE(image, before);
  id rep = msgs(image, "bestRepresentationForDevice:", static_cast<id>(nullptr));
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(msgs<NSInteger>(rep, "pixelsWide"), 64);
  EXPECT_EQ(msgs<NSInteger>(rep, "pixelsHigh"), 64);
  EXPECT_TRUE(msgs<BOOL>(rep, "hasAlpha"));
}
