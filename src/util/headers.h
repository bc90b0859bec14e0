// Header fields as name/value pairs, in the order they are configured, sent
// or came: the one type the settings, the HTTP client and the dispatcher
// share; and the fields a tool call brings of its own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvel {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The header fields a client forwarded with one tool call (upstream name,
// value), for that call's operation requests alone: the client's own
// credentials, sent in place of configured fields of the same names; a
// forwarded Authorization stands in for the OAuth token too. Empty for a
// call that forwarded none.
struct CallerCredentials {
  Headers fields;
  // Who makes the call, as the record of calls names them ("session
  // 1a2b3c4d": a tag that cannot be turned back into the session's id);
  // empty when not known.
  std::string caller = {};
  // With sign-in: the scope that operations of methods other than GET and
  // HEAD need and the caller's token lacks; such a call is refused before
  // anything is sent. Empty when the caller may make any call.
  std::string missing_write_scope = {};
};

}  // namespace korvel
