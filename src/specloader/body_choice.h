// Which of a request body's media types an operation is called with:
// application/json first, then a JSON merge patch, another JSON type, a
// wildcard (sent as JSON), a URL-encoded form, a multipart form, a text type
// (text/*, XML, YAML), then any other type (sent as bytes). A body given by
// reference is looked up in the components.
#pragma once

#include <string_view>

#include "specloader/document.h"

namespace korvel::specloader {

// The wire format of a media type key ("application/merge-patch+json",
// "application/json; charset=utf-8", "*/*" give kJSON; "text/plain" and
// "application/xml" kText; "application/octet-stream" kBinary), or nullopt
// for a key that names no type. Case-insensitive; parameters ignored.
std::optional<BodyFormat> FormatOf(std::string_view media_type);

// The media type of body to send, by the order above (within one rank the
// document's order, "application/json" itself first); null when body has
// none that can be sent.
const MediaTypeObject* ChooseMediaType(const RequestBodyObject& body);

// The request body a "#/components/requestBodies/Name" reference names in
// table, or body itself when it has another reference or none. One level.
const RequestBodyObject& ResolveBody(const RequestBodyObject& body, const RequestBodyTable& table);

// Sets json_body, body (its media type and required flag included) and
// body_required of every operation of doc from its
// resolved request body's chosen media type. Never fails.
void ChooseBodies(Document& doc);

}  // namespace korvel::specloader
