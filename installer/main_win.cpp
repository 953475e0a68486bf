// parlora_setup.exe entry: installs Parlora for the current user, or uninstalls it with "/u".
#include <windows.h>

#include "installer_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: never from the installer's own (download) folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  try {
    return run_installer();
  } catch (...) {
    // Nothing is reported beyond the boxes of the flows.
  }
  return 0;
}
