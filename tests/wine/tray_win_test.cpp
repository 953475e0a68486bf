// The tray picture and Parlora.exe's resources against the real Win32 calls. (What shows on
// screen or plays sound is tested by the scenarios, which hold the desktop and the speakers.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "win/tray_win.h"

namespace {

// Pixels of a 32-bit bitmap, top-down BGRA.
std::vector<uint8_t> bitmap_bits(HBITMAP bmp, int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint8_t> bits(size_t(w) * h * 4);
  HDC dc = GetDC(nullptr);
  int got = GetDIBits(dc, bmp, 0, h, bits.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(got, h);
  return bits;
}

TEST(TrayPicture, IconHoldsTheDrawnPixelsWithAlpha) {
  for (const char* state : {"idle", "recording", "transcribing"}) {
    TrayIconRef icon = make_tray_icon(state);
    ASSERT_TRUE(icon) << state;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    ASSERT_TRUE(info.hbmColor);
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 64);
    EXPECT_EQ(bm.bmHeight, 64);
    std::vector<uint8_t> bits = bitmap_bits(info.hbmColor, 64, 64);
    EXPECT_EQ(bits, to_bgra(make_tray_icon_pixels(state))) << state;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

// Parlora.exe carries the program icon (six sizes) and the eight menu PNGs.
TEST(ParloraResources, ProgramIconAndMenuIcons) {
  std::string dir = PARLORA_TEST_TOOLS_DIR;
  for (char& c : dir)
    if (c == '/') c = '\\';
  const std::wstring exe = L"Z:" + std::wstring(dir.begin(), dir.end()) + L"\\Parlora.exe";
  HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(m) << "cannot open Parlora.exe: " << GetLastError();

  for (size_t i = 0; i < MENU_ICON_COUNT; ++i) {
    std::vector<uint8_t> png = menu_icon_resource(static_cast<MenuIcon>(i), m);
    ASSERT_FALSE(png.empty()) << i;
    std::optional<RgbaImage> img = decode_png(png.data(), png.size());
    ASSERT_TRUE(img) << i;
    EXPECT_EQ(img->width, 32u);
    EXPECT_EQ(img->height, 32u);
  }

  // Group icon 1: its directory lists the six sizes, each a 32-bit image.
  HRSRC group = FindResourceW(m, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_TRUE(group);
  const auto* dir_bytes = static_cast<const uint8_t*>(LockResource(LoadResource(m, group)));
  ASSERT_TRUE(dir_bytes);
  const int count = dir_bytes[4] | (dir_bytes[5] << 8);
  ASSERT_EQ(count, 6);
  std::vector<int> sizes;
  for (int k = 0; k < count; ++k) {
    const uint8_t* e = dir_bytes + 6 + 14 * k;  // GRPICONDIRENTRY
    sizes.push_back(e[0] == 0 ? 256 : e[0]);
    EXPECT_EQ(e[6] | (e[7] << 8), 32) << "bit count of entry " << k;
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128}));

  // The shell's own lookup finds a 32 x 32 picture in it.
  HICON icon = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  EXPECT_TRUE(icon);
  if (icon) DestroyIcon(icon);
  FreeLibrary(m);
}

}  // namespace
