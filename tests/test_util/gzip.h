// Gzip-compressed bodies for tests of a client's decoding limits: a body that
// is small on the wire and large once decoded.
#pragma once

#include <cstddef>
#include <string>

namespace korvel::testing {

// The gzip encoding of n zero bytes (about n/1000 bytes at most compression).
std::string GzipOfZeros(std::size_t n);

}  // namespace korvel::testing
