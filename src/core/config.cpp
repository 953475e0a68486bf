#include "core/config.h"

Config default_config() { return Config{}; }
