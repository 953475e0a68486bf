// Test tool: Parlora's settings window, unchanged but for its update check, which asks the
// manifest at PARLORA_TEST_MANIFEST_URL (a local test server) instead of the product web site.
// The variable is read here only; Parlora.exe knows nothing of it.
//   settings_update_host [tab]
#include <windows.h>

#include <optional>
#include <string>

#include "ui/settings_system_win.h"
#include "win/app_win.h"
#include "win/log_win.h"
#include "win/updates_win.h"
#include "win/utf_win.h"

int wmain(int argc, wchar_t** argv) {
  install_log_backend();
  const std::optional<std::string> url = env_utf8(L"PARLORA_TEST_MANIFEST_URL");
  if (!url || url->empty()) return 2;
  set_update_check_for_test_tool([u = *url] { return check_update_from(u); });
  std::optional<std::string> tab;
  if (argc > 1) tab = narrow(argv[1]);
  run_settings_window(tab);
  return 0;
}
