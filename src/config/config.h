// The configuration: the upstream API's base URL, from the environment
// variable KORVEL_API_URL. There is no command line and no config file.
#pragma once

#include <string>

#include "util/error.h"

namespace korvel::config {

// Plain HTTP on the loopback host, port 8788.
inline constexpr char kDefaultAPIBaseURL[] = "http://127.0.0.1:8788";

struct Config {
  // Base URL of the upstream API: scheme, host, port and an optional path
  // prefix, exactly as configured (a trailing "/" stays). Never empty once
  // Load has returned it.
  std::string api_base_url;

  // Fails with "KORVEL_API_URL must not be empty" when api_base_url is empty.
  Result<void> Validate() const;
};

// Reads KORVEL_API_URL; unset or empty gives the default. A set value is
// used exactly as set: not trimmed, not validated as a URL.
Result<Config> Load();

}  // namespace korvel::config
