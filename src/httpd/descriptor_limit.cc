/*
 * Reads the process's soft limit on open descriptors and, where the hard limit allows, raises it
 * so that the connection cap plus the reserve fit. When they still do not fit, it returns the
 * warning text to log.
 */
#include "httpd/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace korvel::httpd {

size_t DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<size_t>(limit.rlim_cur);
}

std::string FitDescriptorLimit(size_t max_connections) {
  // For example, 1000 connections need a soft limit of at least 1128.
  const rlim_t needed = static_cast<rlim_t>(max_connections + kReservedDescriptors);
  rlimit limit{};
  // A limit that cannot be read gives no warning.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "";
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    // An unlimited hard limit lets the soft limit go to exactly what is needed. Otherwise it stops
    // at the hard limit: with a hard limit of 1024 and 1128 needed, it becomes 1024 and the
    // warning follows.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    // If setrlimit fails, limit keeps the old value, so the check below judges the limit actually
    // in force.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return "";
  return "http: the descriptor limit (" + std::to_string(limit.rlim_cur) +
         ") is below KORVEL_HTTP_MAX_CONNECTIONS (" + std::to_string(max_connections) + ") plus " +
         std::to_string(kReservedDescriptors) +
         " for the server's own use; raise it (ulimit -n, or LimitNOFILE under systemd) or "
         "lower KORVEL_HTTP_MAX_CONNECTIONS";
}

}  // namespace korvel::httpd
