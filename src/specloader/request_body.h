// What the dispatcher needs to know about an operation's request body: the
// wire format its document declares, the argument that holds the whole body
// when the body is not an object, and how form fields are to be written.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace korvel::specloader {

// The wire format of a request body, from the media type it is declared with.
enum class BodyFormat {
  kJSON,       // application/json, application/*+json, a wildcard, or no body
  kForm,       // application/x-www-form-urlencoded
  kMultipart,  // multipart/form-data
  kText,       // text/*, XML, YAML: the whole-body argument's string, sent as it is
  kBinary,     // any other type: the whole-body argument's base64, sent as its bytes
};

// One entry of a form media type's "encoding" map: how one property is
// written. An empty style and an absent explode mean the defaults (nested
// objects and lists in bracket form).
struct FieldEncoding {
  // "form", "spaceDelimited", "pipeDelimited", "deepObject", or
  // "tabDelimited" (Swagger 2.0's "tsv")
  std::string style;
  std::optional<bool> explode;  // absent: true for "form", false for the others
  // A multipart part's Content-Type ("contentType"); empty for the default.
  std::string content_type;
  bool operator==(const FieldEncoding&) const = default;
};

struct RequestBody {
  BodyFormat format = BodyFormat::kJSON;
  // The media type chosen among those declared, exactly as the description
  // writes it; empty when the operation declares no body.
  std::string media_type;
  bool required = false;  // the body's "required"
  // The argument that holds the whole body when the body's schema is not an
  // object or its properties do not flatten ("body", or "requestBody" when a
  // parameter is called "body"); empty when the body's properties are the
  // arguments.
  std::string whole_argument;
  // The form media type's "encoding" map, by property name.
  std::map<std::string, FieldEncoding, std::less<>> encoding;
  // Multipart fields whose schema is a file ("format": "binary" or
  // "base64", or a list of such): their parts are sent as files.
  std::set<std::string, std::less<>> file_fields;
  // Body properties offered under another argument name, because a
  // parameter's argument has theirs: argument name to property name.
  std::map<std::string, std::string, std::less<>> renamed;
  bool operator==(const RequestBody&) const = default;
};

}  // namespace korvel::specloader
