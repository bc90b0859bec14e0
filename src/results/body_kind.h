// What kind of body an upstream answered with, by its Content-Type and, when
// the type does not say, by its bytes: JSON, text, an image the agent can be
// shown, or other bytes that are never forced into text.
#pragma once

#include <string>
#include <string_view>

namespace korvel::results {

enum class BodyKind { kJSON, kText, kImage, kBinary };

// Images: image/png, image/jpeg, image/gif, image/webp. JSON: a type that
// names "json". Text: text/*, XML, YAML, JavaScript, CSV, forms. Binary:
// application/octet-stream, PDF, archives, audio, video, fonts, other
// images. Any other type, or none: text when the body is valid UTF-8
// without NUL bytes, else binary.
BodyKind KindOf(std::string_view content_type, std::string_view body);

// The media type of a Content-Type value: lower-cased, without parameters
// or surrounding white space; "application/octet-stream" when empty.
std::string MediaType(std::string_view content_type);

}  // namespace korvel::results
