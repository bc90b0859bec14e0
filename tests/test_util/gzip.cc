/*
 * Builds the gzip stream for n zero bytes by feeding one 1 MiB zero buffer to deflate repeatedly,
 * so memory stays bounded whatever n is.
 */
#include "test_util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace korvel::testing {

std::string GzipOfZeros(std::size_t n) {
  z_stream z{};
  // 15 window bits plus 16: a gzip wrapper rather than zlib's own.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  unsigned char buf[1 << 16];
  for (std::size_t left = n;;) {
    std::size_t chunk = std::min(left, zeros.size());
    left -= chunk;
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(chunk);
    // Only the last chunk asks for Z_FINISH; for n = 0 the first chunk is empty and finishes at
    // once, giving an empty gzip stream.
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace korvel::testing
