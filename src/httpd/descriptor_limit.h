// The process's limit on open file descriptors, which caps the HTTP
// connections just as KORVEL_HTTP_MAX_CONNECTIONS does: every connection is
// one descriptor, and the API's connections and the server's own need more.
#pragma once

#include <cstddef>
#include <string>

namespace korvel::httpd {

// Descriptors kept for everything but client connections: the API's
// connections (one per call thread), the description fetch, the listener,
// the event loop and the standard streams.
inline constexpr size_t kReservedDescriptors = 128;

// The soft limit now (RLIMIT_NOFILE); 0 when it cannot be read.
size_t DescriptorLimit();

// Raises the soft limit toward the hard one until max_connections plus the
// reserve fit. Returns "" when they fit, else the warning to log: "http:
// the descriptor limit (N) is below KORVEL_HTTP_MAX_CONNECTIONS (M) plus
// 128 for the server's own use; raise it (ulimit -n, or LimitNOFILE under
// systemd) or lower KORVEL_HTTP_MAX_CONNECTIONS".
std::string FitDescriptorLimit(size_t max_connections);

}  // namespace korvel::httpd
