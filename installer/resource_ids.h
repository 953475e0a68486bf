// Resource ids of parlora_setup.exe, shared by the resource script and the code.
#pragma once

#define IDI_SETUP 1
#define IDR_MAIN_PROGRAM 101  // Parlora.exe as built, byte for byte
#define IDR_PROGRAM_ICON 102  // parlora.ico as committed, byte for byte
