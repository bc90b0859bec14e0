/*
 * Turns a description's server URL into an http(s) API base. The URL is kept as it stands when it
 * is already http(s); otherwise it is resolved against the description's own http(s) location.
 * Each failure message shows the URLs redacted.
 */
#include "app/api_base.h"

#include "http/url_origin.h"
#include "util/url.h"

namespace korvel::app {

Result<std::string> ApiBaseFromDescription(const std::string& description_location,
                                           const std::string& server_url) {
  if (server_url.empty()) {
    return Fail("the description at " + url::Redact(description_location) +
                " names no server URL (\"servers\"); set KORVEL_API_URL");
  }
  auto no_address = [&] {
    return Fail("the description's server URL \"" + url::Redact(server_url) +
                "\" gives no http(s) address; set KORVEL_API_URL");
  };
  if (url::IsHttp(server_url)) return server_url;
  // A description read from a file or a path gives no http base that a relative server URL could
  // be resolved against.
  if (!url::IsHttp(description_location)) return no_address();
  auto resolved = http::ResolveLocation(description_location, server_url);
  if (!resolved || !url::IsHttp(*resolved)) return no_address();
  return resolved;
}

}  // namespace korvel::app
