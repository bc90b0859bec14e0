#include "app/api_base.h"

#include "http/url_origin.h"
#include "specloader/fetch.h"
#include "util/log.h"

namespace korvel::app {

Result<std::string> ApiBaseFromDescription(const std::string& description_location,
                                           const std::string& server_url) {
  if (server_url.empty()) {
    return Fail("the description at " + RedactURL(description_location) +
                " names no server URL (\"servers\"); set KORVEL_API_URL");
  }
  auto no_address = [&] {
    return Fail("the description's server URL \"" + RedactURL(server_url) +
                "\" gives no http(s) address; set KORVEL_API_URL");
  };
  if (specloader::IsHttpURL(server_url)) return server_url;
  if (!specloader::IsHttpURL(description_location)) return no_address();
  auto resolved = http::ResolveLocation(description_location, server_url);
  if (!resolved || !specloader::IsHttpURL(*resolved)) return no_address();
  return resolved;
}

}  // namespace korvel::app
