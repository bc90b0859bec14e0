#include "config/config.h"

#include <cstdlib>

namespace korvel::config {

Result<void> Config::Validate() const {
  if (api_base_url.empty()) return Fail("KORVEL_API_URL must not be empty");
  return {};
}

Result<Config> Load() {
  Config c;
  const char* env = std::getenv("KORVEL_API_URL");
  c.api_base_url = (env && *env) ? env : kDefaultAPIBaseURL;
  if (auto ok = c.Validate(); !ok) return std::unexpected(ok.error());
  return c;
}

}  // namespace korvel::config
