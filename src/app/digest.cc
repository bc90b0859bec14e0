/*
 * Hashes the bytes with OpenSSL's one-shot SHA256 into a 32-byte array.
 */
#include "app/digest.h"

#include <openssl/sha.h>

namespace korvel::app {

Digest DigestOf(std::string_view bytes) {
  Digest d{};
  ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

}  // namespace korvel::app
