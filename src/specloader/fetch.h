// Fetching the API description: the upstream's OpenAPI document (JSON or
// YAML) is read from "/openapi.json" under the API's base URL.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

// The document's URL: base_url with every trailing "/" removed, then
// "/openapi.json". Plain text concatenation; the base URL is not parsed.
std::string DocumentURL(std::string_view base_url);

// The overall limit of the client that fetches the description: a slow
// upstream must not hold up start-up or the reconciler for longer than this.
inline constexpr std::chrono::seconds kFetchTimeout{5};

// GETs DocumentURL(base_url) through client and returns the body bytes
// exactly as received; korvel-mcp hands in a client of the fetch's own,
// built with kFetchTimeout. Fails with "fetch %s: %w" (no response),
// "fetch %s: status %s" (any status but 200, with the status text as sent,
// also when its body then broke off) or "read %s: %w" (the body of a 200
// could not be read); %s is the URL with its password, if any, shown as
// "***".
Result<std::string> FetchRaw(http::HttpClient& client, const std::string& base_url);

// FetchRaw, then Parse: a LoadedSpec holding the specs and the raw bytes. Parse
// errors are returned unchanged, without the URL.
Result<LoadedSpec> FetchFrom(http::HttpClient& client, const std::string& base_url);

}  // namespace korvel::specloader
