// Fetching the API description: the upstream's OpenAPI document (JSON or
// YAML) is read from "/openapi.json" under the API's base URL, or from a
// location of its own: another URL, or a file.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

// The document's URL: base_url with every trailing "/" removed, then
// "/openapi.json". Plain text concatenation; the base URL is not parsed.
std::string DocumentURL(std::string_view base_url);

// The overall limit of the client that fetches the description by default
// (KORVEL_FETCH_TIMEOUT): a slow upstream must not hold up start-up or the
// reconciler for longer than this.
inline constexpr std::chrono::seconds kFetchTimeout{5};

// GETs DocumentURL(base_url) through client and returns the body bytes
// exactly as received; korvel-mcp hands in a client of the fetch's own,
// built with the fetch's time limit. Fails with "fetch %s: %w" (no response),
// "fetch %s: status %s" (any status but 200, with the status text as sent,
// also when its body then broke off) or "read %s: %w" (the body of a 200
// could not be read); %s is the URL with its password, if any, shown as
// "***".
Result<std::string> FetchRaw(http::HttpClient& client, const std::string& base_url);

// GETs url through client, as FetchRaw does, with the same failures.
Result<std::string> FetchURL(http::HttpClient& client, const std::string& url);

// Reads the description at location: an http(s) URL is fetched through
// client (FetchURL); a "file:" URL ("file:///etc/api.json", taken as
// written, without percent-decoding) or any other text is a path on this
// machine, read whole. A file fails with "fetch %s: %s", the path and the
// reason ("no such file", "permission denied", "is a directory", "file
// exceeds the %d-byte limit (read at least %d bytes)", read up to
// max_file_bytes and one chunk more; a URL's limit is its client's).
Result<std::string> FetchDescription(http::HttpClient& client, const std::string& location,
                                     std::size_t max_file_bytes = std::size_t{64} << 20);

// FetchRaw, then Parse: a LoadedDescription holding the specs and the raw bytes. Parse
// errors are returned unchanged, without the URL.
Result<LoadedDescription> FetchFrom(http::HttpClient& client, const std::string& base_url);

}  // namespace korvel::specloader
