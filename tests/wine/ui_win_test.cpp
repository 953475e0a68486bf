// The tray picture, the floating indicator and balloons against the real Win32 calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/indicator.h"
#include "core/notification.h"
#include "win/indicator_win.h"
#include "win/notification_win.h"
#include "win/tray_win.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// This process's indicator (a Parlora started by another test may show its own meanwhile).
HWND find_indicator() {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, INDICATOR_CLASS, nullptr)) != nullptr;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

COLORREF screen_pixel(int x, int y) {
  HDC dc = GetDC(nullptr);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(nullptr, dc);
  return c;
}

TEST(FloatingIndicator, OpensTopCentreTurnsBlueAndCloses) {
  hide_indicator();
  ASSERT_TRUE(wait_for([] { return find_indicator() == nullptr; }, 1000ms));

  auto level = std::make_shared<std::atomic<float>>(0.55f);
  show_indicator_recording(level);
  HWND w = nullptr;
  ASSERT_TRUE(wait_for([&] { return (w = find_indicator()) != nullptr && IsWindowVisible(w); }, 2000ms));

  RECT r{};
  GetWindowRect(w, &r);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - 290) / 2;
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, 18);
  EXPECT_EQ(r.right - r.left, 290);
  EXPECT_EQ(r.bottom - r.top, 40);
  const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE), style = GetWindowLongPtrW(w, GWL_STYLE);
  EXPECT_EQ(ex & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME), WS_POPUP | WS_VISIBLE);
  wchar_t title[8] = L"?";
  EXPECT_EQ(GetWindowTextW(w, title, 8), 0);

  // Red frame of 2 pixels around the dark box; the text is white.
  EXPECT_TRUE(wait_for([&] { return screen_pixel(r.left, r.top) == RGB(192, 28, 40); }, 1000ms));
  EXPECT_EQ(screen_pixel(r.left + 1, r.top + 20), RGB(192, 28, 40));
  EXPECT_EQ(screen_pixel(r.right - 2, r.bottom - 2), RGB(192, 28, 40));
  EXPECT_EQ(screen_pixel(r.left + 2, r.top + 2), RGB(30, 30, 30));
  EXPECT_EQ(screen_pixel(r.left + 10, r.top + 20), RGB(30, 30, 30));
  int white = 0;
  for (int x = r.left + 2; x < r.right - 2; ++x)
    for (int y = r.top + 2; y < r.bottom - 2; y += 2) white += screen_pixel(x, y) == RGB(255, 255, 255);
  EXPECT_GT(white, 20) << "no white text";

  // Same window, blue within a tick or two.
  show_indicator_transcribing();
  EXPECT_TRUE(wait_for([&] { return screen_pixel(r.left, r.top) == RGB(53, 132, 228); }, 400ms));
  EXPECT_EQ(find_indicator(), w);

  hide_indicator();
  EXPECT_TRUE(wait_for([] { return find_indicator() == nullptr; }, 400ms));

  // The next recording opens a new window.
  show_indicator_transcribing();
  EXPECT_TRUE(wait_for([] { return find_indicator() != nullptr; }, 2000ms));
  hide_indicator();
  EXPECT_TRUE(wait_for([] { return find_indicator() == nullptr; }, 400ms));
}

TEST(Balloon, ShownForFiveSecondsOnItsOwnThread) {
  // notify returns at once; the balloon's own thread lives about 5 s when the shell took it.
  const auto t0 = Clock::now();
  notify("Parlora", "Dictée annulée.", NotificationLevel::Low);
  EXPECT_LT(Clock::now() - t0, 200ms);

  const auto t1 = Clock::now();
  show_balloon(make_balloon_request(std::string(100, 'T'), std::string(300, 'b'), NotificationLevel::Critical, 9000));
  const auto took = Clock::now() - t1;
  EXPECT_GE(took, 4900ms) << "the shell refused the balloon";
  EXPECT_LT(took, 7000ms);
}

TEST(SoundCue, PlaysOnTheDefaultDeviceAndEnds) {
  // The harness's PulseAudio gives a default output; the cue plays 0.22 s and then some drain.
  const auto t0 = Clock::now();
  run_sound_cue(SoundKind::Start);
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2000ms);
}

}  // namespace

namespace {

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
