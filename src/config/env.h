// The one reader of the process environment: every KORVEL_* setting goes
// through it.
#pragma once

#include <string>

namespace korvel::config {

// The value of the environment variable name; empty when it is unset.
std::string Env(const char* name);

}  // namespace korvel::config
