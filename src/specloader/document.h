// The part of an API description that loading reads, decoded straight from
// the generic document tree. Raw schema fragments stay pointers into that
// tree and are written as text only where a tool schema uses them, so the
// tree must outlive every record decoded from it.
#pragma once

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "specloader/request_body.h"
#include "specloader/slips.h"
#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

// One operation parameter. A reference has been replaced by what it names
// before decoding (InlineParameterReferences); one left names nothing and
// is skipped.
struct Parameter {
  std::string name;  // never empty: a parameter without one is skipped
  std::string in;    // "path", "query", "header" or "cookie"; anything else is dropped
  bool required = false;
  std::string description;
  // The schema, or that of its first "content" media type; null when absent
  // or JSON null.
  const boost::json::value* schema = nullptr;
  std::string style;            // "style" as declared; empty for the location's default
  std::optional<bool> explode;  // "explode" as declared
  bool allow_reserved = false;  // "allowReserved"
  std::string content_type;     // the "content" media type, when it has one
};

// One entry of a request body's "content" map.
struct MediaTypeObject {
  std::string type;  // the key as written ("application/json; charset=utf-8")
  const boost::json::value* schema = nullptr;  // null when absent or JSON null
  // "encoding": style and explode of each entry; the rest is ignored.
  std::map<std::string, FieldEncoding, std::less<>> encoding;
};

// A request body as declared, inline or as an entry of the components' table.
struct RequestBodyObject {
  std::string ref;  // "$ref"; resolved only against "#/components/requestBodies/"
  bool required = false;
  std::vector<MediaTypeObject> content;  // in the document's (byte) order
};

using RequestBodyTable = std::map<std::string, RequestBodyObject, std::less<>>;

// One operation of a path item (what OpenAPI calls an Operation Object).
struct OperationObject {
  std::string operation_id;
  std::string summary;
  std::string description;
  std::vector<std::string> tags;
  std::vector<Parameter> parameters;
  HintOverrides hints;             // "x-mcp-annotations"
  RequestBodyObject request_body;  // as written; ChooseBodies picks from it
  // The schema of the chosen media type of the (resolved) request body; null
  // when there is none. Set by ChooseBodies, like the two fields below.
  const boost::json::value* json_body = nullptr;
  RequestBody body;            // format and form encoding of the chosen media type
  bool body_required = false;  // the resolved requestBody's "required"
};

// The methods read from a path item, in extraction order.
inline constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
inline constexpr size_t kMethodCount = 5;
// Their keys in a path item, in the same order.
inline constexpr std::string_view kMethodKeys[kMethodCount] = {"get", "post", "put", "patch",
                                                               "delete"};

struct PathItem {
  std::vector<Parameter> parameters;                 // shared by all operations of the path
  std::optional<OperationObject> ops[kMethodCount];  // indexed like kMethods
};

struct Document {
  std::map<std::string, PathItem> paths;  // keys in byte order
  // components.schemas: name to schema node (a JSON null entry stays, as null).
  std::map<std::string, const boost::json::value*> schemas;
  RequestBodyTable request_bodies;  // components.requestBodies
};

// Decodes the document model from root. Keys match exactly; a key holding
// JSON null counts as absent; every other key is ignored. Texts are repaired
// to valid UTF-8. A piece of the wrong JSON kind costs at most itself: a
// value whose meaning is plain is mended ("true" for true, one tag for a
// list of one), another field is left out, and a parameter, operation, path
// item or media type that is no object (a parameter without a name too) is
// skipped; each is noted in slips, in document order. Fails only for what
// is no API description: "document: expected an object, found an array"
// (root neither an object nor null), "no \"paths\" object: not an API
// description" (absent or null) or "paths: expected an object, found a
// string". Parse wraps it as "decode spec".
Result<Document> DecodeDocument(const boost::json::value& root, Slips& slips);

}  // namespace korvel::specloader
