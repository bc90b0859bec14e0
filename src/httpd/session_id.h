// Session ids of the Streamable HTTP endpoint: unguessable, since holding
// one is all it takes to act in that session.
#pragma once

#include <string>
#include <string_view>

namespace korvel::httpd {

// 32 lowercase hex digits from 16 bytes of the OpenSSL random generator.
// Aborts the process when the generator fails: a guessable id is worse.
std::string NewSessionId();

// What the record of calls names a session by: 8 hex digits of the
// SHA-256 of its id, which tell sessions apart without giving the id away.
std::string SessionTag(std::string_view id);

}  // namespace korvel::httpd
