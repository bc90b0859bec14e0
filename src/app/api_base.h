// The API's base URL when the description states it: with KORVEL_SPEC_URL set
// and KORVEL_API_URL not, operation requests go where the description's
// first "servers" entry says.
#pragma once

#include <string>

#include "util/error.h"

namespace korvel::app {

// server_url (a description's first server URL, variables already replaced)
// as an http(s) base URL: as it stands when absolute, otherwise resolved
// against description_location, the description's own http(s) URL. Fails with
// "the description at %s names no server URL (\"servers\"); set
// KORVEL_API_URL" when server_url is empty, and with "the description's
// server URL \"%s\" gives no http(s) address; set KORVEL_API_URL" when it
// is relative to a file or resolves to another scheme. URLs in the texts
// show their passwords as "***".
Result<std::string> ApiBaseFromDescription(const std::string& description_location,
                                           const std::string& server_url);

}  // namespace korvel::app
