// Header fields as name/value pairs, in the order they are configured, sent
// or came: the one type the settings, the HTTP client and the dispatcher
// share.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvel {

using Headers = std::vector<std::pair<std::string, std::string>>;

}  // namespace korvel
