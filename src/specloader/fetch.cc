/*
 * Obtains the raw bytes of an API description, either by an HTTP GET or by reading a local file,
 * and FetchFrom then hands them to Parse. A location that url::IsHttp accepts goes to FetchURL.
 * Anything else is taken as a path, after a "file:" scheme and an optional "//localhost" are
 * stripped. HTTP errors name the URL through url::Redact, while file errors name the plain path.
 */
#include "specloader/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "specloader/parse.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::specloader {
namespace {

std::unexpected<Error> StatusError(const std::string& url, const std::string& status_text) {
  return Fail("fetch " + url::Redact(url) + ": status " + status_text);
}

// Whether s begins with prefix, letters in any case.
bool StartsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualFold(s.substr(0, prefix.size()), prefix);
}

// The reason a file could not be read, in the words of the log lines.
std::string Reason(int error) {
  if (error == ENOENT) return "no such file";
  std::string text = std::strerror(error);
  // Only the first letter of the system message is lowercased, so it reads naturally after "fetch
  // path: ".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string FilePath(std::string_view location) {
  if (!StartsWithFold(location, "file:")) return std::string(location);
  std::string_view rest = location.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  }
  return std::string(rest);
}

Result<std::string> ReadFile(const std::string& path, size_t max_bytes) {
  auto failed = [&](int error) { return Fail("fetch " + path + ": " + Reason(error)); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  struct stat st {};
  // A directory can be opened read-only without error, so it is reported as EISDIR before any
  // read; if fstat fails, st stays zeroed and reading goes on.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed(EISDIR);
  }
  std::string bytes;
  // The reservation is capped at max_bytes, so a large st_size cannot reserve past the limit; a
  // zero size reserves nothing.
  if (st.st_size > 0) bytes.reserve(std::min(static_cast<size_t>(st.st_size), max_bytes));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return failed(error);
    }
    // bytes.size() never exceeds max_bytes, so this subtraction cannot wrap. With max_bytes 100
    // and 90 bytes held, a 16-byte chunk fails and reports at least 106 bytes.
    if (static_cast<size_t>(n) > max_bytes - bytes.size()) {
      ::close(fd);
      return Fail("fetch " + path + ": file exceeds the " + std::to_string(max_bytes) +
                  "-byte limit (read at least " + std::to_string(bytes.size() + n) + " bytes)");
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string DocumentURL(std::string_view base_url) {
  size_t end = base_url.find_last_not_of('/');
  std::string url(base_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
  return url + "/openapi.json";
}

Result<std::string> FetchRaw(http::HttpClient& client, const std::string& base_url) {
  return FetchURL(client, DocumentURL(base_url));
}

Result<std::string> FetchDescription(http::HttpClient& client, const std::string& location,
                                     size_t max_file_bytes) {
  if (url::IsHttp(location)) return FetchURL(client, location);
  return ReadFile(FilePath(location), max_file_bytes);
}

Result<std::string> FetchURL(http::HttpClient& client, const std::string& url) {
  http::HttpRequest req;
  req.method = "GET";
  req.url = url;
  auto resp = client.Do(req);
  if (!resp) {
    const http::HttpError& err = resp.error();
    bool read = err.stage == http::HttpError::Stage::kRead;
    // The status is judged before the body: a failing status is the error
    // even when its body then broke off.
    if (read && err.status != 200) return StatusError(url, err.status_text);
    // Other failures keep the client's message, wrapped as "read" or "fetch" with the redacted
    // URL, depending on whether the body was being read.
    return Fail(Error(err.message).Wrap((read ? "read " : "fetch ") + url::Redact(url)));
  }
  if (resp->status != 200) return StatusError(url, resp->status_text);
  return std::move(resp->body);
}

Result<LoadedDescription> FetchFrom(http::HttpClient& client, const std::string& base_url) {
  auto raw = FetchRaw(client, base_url);
  if (!raw) return Fail(raw.error());
  auto specs = Parse(*raw);
  if (!specs) return Fail(specs.error());
  return LoadedDescription{std::move(*specs), std::move(*raw)};
}

}  // namespace korvel::specloader
