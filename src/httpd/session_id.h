// Session ids of the Streamable HTTP endpoint: unguessable, since holding
// one is all it takes to act in that session.
#pragma once

#include <string>

namespace korvel::httpd {

// 32 lowercase hex digits from 16 bytes of the OpenSSL random generator.
// Aborts the process when the generator fails: a guessable id is worse.
std::string NewSessionId();

}  // namespace korvel::httpd
