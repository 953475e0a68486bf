#include "ui/autostart.h"

std::vector<std::string> autostart_query_args() { return {"query", RUN_KEY, "/v", RUN_VALUE_NAME}; }

std::vector<std::string> autostart_write_args(bool autostart, const std::string& exe_path) {
  if (!autostart) return {"delete", RUN_KEY, "/v", RUN_VALUE_NAME, "/f"};
  return {"add", RUN_KEY, "/v", RUN_VALUE_NAME, "/t", "REG_SZ", "/d", "\"" + exe_path + "\"", "/f"};
}

bool query_autostart(const SettingsSystem& sys) {
  if (!sys.storage.run_reg) return false;
  const std::optional<int> code = sys.storage.run_reg(autostart_query_args(), true);
  return code && *code == 0;
}
