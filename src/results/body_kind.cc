/*
 * Classifies an upstream response body by its media type, and by its bytes when the type is
 * unknown or absent. KindOf tests in a fixed order: the four displayable image types, JSON, text
 * types, binary types, and finally a UTF-8 scan of the body.
 */
#include "results/body_kind.h"

#include "results/render.h"
#include "util/text.h"
#include "util/utf8.h"

namespace korvel::results {
namespace {

bool OneOf(std::string_view media, std::initializer_list<std::string_view> types) {
  for (std::string_view t : types) {
    if (media == t) return true;
  }
  return false;
}

// The substring tests make any type naming xml or yaml count as text, such as image/svg+xml;
// because KindOf checks this before IsBinaryType, image/svg+xml is text despite its image/ prefix.
bool IsTextType(std::string_view media) {
  return media.starts_with("text/") || media.find("xml") != std::string_view::npos ||
         media.find("yaml") != std::string_view::npos ||
         OneOf(media, {"application/javascript", "application/ecmascript",
                       "application/x-www-form-urlencoded", "application/csv",
                       "application/graphql", "application/sql", "application/x-sh"});
}

bool IsBinaryType(std::string_view media) {
  return media.starts_with("image/") || media.starts_with("audio/") ||
         media.starts_with("video/") || media.starts_with("font/") ||
         OneOf(media, {"application/octet-stream", "application/pdf", "application/zip",
                       "application/gzip", "application/x-gzip", "application/x-tar",
                       "application/x-7z-compressed", "application/x-bzip2", "application/x-xz",
                       "application/zstd", "application/wasm", "application/x-protobuf",
                       "application/protobuf", "application/msgpack", "application/x-msgpack",
                       "application/vnd.ms-excel", "application/msword"}) ||
         media.starts_with("application/vnd.openxmlformats");
}

bool IsUTF8Text(std::string_view body) {
  for (size_t i = 0; i < body.size();) {
    // A NUL byte makes the body binary even inside valid UTF-8, and an empty body passes, so it
    // counts as text.
    if (body[i] == '\0') return false;
    char32_t r;
    size_t n = utf8::Decode(body, i, &r);
    if (r == utf8::kInvalid) return false;
    i += n;
  }
  return true;
}

// The type without parameters, lower-cased; empty when none is given.
std::string BareType(std::string_view content_type) {
  // Everything from the first ';' on is cut off, so "Text/HTML; charset=utf-8" gives "text/html".
  return text::ToLower(text::TrimSpace(content_type.substr(0, content_type.find(';'))));
}

}  // namespace

std::string MediaType(std::string_view content_type) {
  std::string media = BareType(content_type);
  return media.empty() ? "application/octet-stream" : media;
}

BodyKind KindOf(std::string_view content_type, std::string_view body) {
  std::string media = BareType(content_type);
  if (OneOf(media, {"image/png", "image/jpeg", "image/gif", "image/webp"})) return BodyKind::kImage;
  // IsJSON is given the raw Content-Type, parameters included, not the bare type.
  if (IsJSON(content_type)) return BodyKind::kJSON;
  if (IsTextType(media)) return BodyKind::kText;
  if (IsBinaryType(media)) return BodyKind::kBinary;
  return IsUTF8Text(body) ? BodyKind::kText : BodyKind::kBinary;
}

}  // namespace korvel::results
