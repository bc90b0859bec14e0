#include "httpd/session_id.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "util/log.h"

namespace korvel::httpd {

namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xf]);
  }
  return out;
}

}  // namespace

std::string SessionTag(std::string_view id) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest);
  return Hex(digest, 4);
}

std::string NewSessionId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    Log("session id: the random generator failed");
    std::abort();
  }
  return Hex(bytes, sizeof bytes);
}

}  // namespace korvel::httpd
