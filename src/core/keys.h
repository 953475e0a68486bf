// The Windows virtual-key codes that the hotkey code and the settings window name, as plain
// numbers: the keyboard hooks and the window's key messages report them, and the platform-neutral
// code reads them without <windows.h>.
#pragma once
#include <cstdint>

namespace vkey {
inline constexpr uint32_t TAB = 0x09, ENTER = 0x0D, ESCAPE = 0x1B, SPACE = 0x20;
inline constexpr uint32_t LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;
inline constexpr uint32_t DIGIT_0 = 0x30, DIGIT_9 = 0x39;  // the main row
inline constexpr uint32_t A = 0x41, S = 0x53, Z = 0x5A;
inline constexpr uint32_t F1 = 0x70, F12 = 0x7B;           // F13 and above have no hotkey name
// The modifiers, left and right (RMENU is AltGr).
inline constexpr uint32_t LWIN = 0x5B, RWIN = 0x5C;
inline constexpr uint32_t LSHIFT = 0xA0, RSHIFT = 0xA1, LCONTROL = 0xA2, RCONTROL = 0xA3, LMENU = 0xA4, RMENU = 0xA5;
// The keys named "<": the extra key beside the left Shift on ISO keyboards (OEM_102), the key
// left of "1" (OEM_3) and code 94.
inline constexpr uint32_t OEM_102 = 0xE2, OEM_3 = 0xC0, CODE_94 = 0x5E;
}  // namespace vkey
