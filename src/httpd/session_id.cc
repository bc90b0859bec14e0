/*
 * Makes session ids as hex text of 16 bytes from OpenSSL's random generator, aborting when the
 * generator fails. It also derives a log tag from an id as hex of the first 4 bytes of the id's
 * SHA-256.
 */
#include "httpd/session_id.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "util/log.h"
#include "util/text.h"

namespace korvel::httpd {

std::string SessionTag(std::string_view id) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest);
  // 4 of the 32 digest bytes give 8 hex digits.
  return text::Hex(std::string_view(reinterpret_cast<const char*>(digest), 4));
}

std::string NewSessionId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    Log("session id: the random generator failed");
    std::abort();
  }
  return text::Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace korvel::httpd
