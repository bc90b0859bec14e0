// The process-wide logger: every message is one line on standard error,
// prefixed with the local date and time ("2026/01/02 15:04:05 message").
// Safe to call from any thread; lines never interleave.
#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Writes one log line. A trailing newline in message is not doubled.
void Log(std::string_view message);

// Replaces the password of a URL's user information ("http://u:pw@h") with
// "***", so URLs can be logged. Text without a password is returned as is.
std::string RedactURL(std::string_view url);

}  // namespace korvel
