// The embedded data is the packaged files byte for byte (the generator's escapes included).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ui/assets.h"
#include "ui/settings_app.h"

namespace {

// Compares the fonts and icons built into the program with the files on disk, read whole in binary
// mode so that no byte is translated. The two directories come from macros set by the build.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Assets, FontsAreTheDebianFilesByteForByte) {
  const std::string regular = read_file(std::string(PARLORA_FONT_DIR) + "/DejaVuSans.ttf");
  const std::string bold = read_file(std::string(PARLORA_FONT_DIR) + "/DejaVuSans-Bold.ttf");
  // A file that can't be opened reads as an empty string; without this bound, two empty sides
  // would compare equal.
  ASSERT_GT(regular.size(), 100000u);
  EXPECT_TRUE(embedded_font(false) == regular);
  EXPECT_TRUE(embedded_font(true) == bold);
}

TEST(Assets, EveryIconIsItsPngAndUnknownNamesAreEmpty) {
  for (const char* name : SETTINGS_ICON_NAMES)
    EXPECT_TRUE(embedded_icon_png(name) == read_file(std::string(PARLORA_SOURCE_DIR) + "/src/res/ui/" + name + ".png"))
        << name;
  // Names match exactly: no extension, and case counts.
  EXPECT_TRUE(embedded_icon_png("").empty());
  EXPECT_TRUE(embedded_icon_png("ui_mic.png").empty());
  EXPECT_TRUE(embedded_icon_png("UI_MIC").empty());
}

}  // namespace
