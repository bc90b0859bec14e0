#include "specloader/swagger2_parameters.h"

#include <string_view>

#include "specloader/body_choice.h"
#include "util/json_member.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// The keywords a Swagger 2.0 parameter (or items object) shares with a
// schema.
constexpr std::string_view kTypeKeywords[] = {
    "default",    "enum",     "exclusiveMaximum", "exclusiveMinimum", "format",
    "items",      "maxItems", "maxLength",        "maximum",          "minItems",
    "minLength",  "minimum",  "multipleOf",       "pattern",          "type",
    "uniqueItems"};

// An items object as a schema: its own "collectionFormat" dropped, at every
// depth. Anything but an object is kept as it is.
bj::value ItemsSchema(const bj::value& items) {
  const bj::object* o = items.if_object();
  if (!o) return items;
  bj::object schema(*o, o->storage());
  schema.erase("collectionFormat");
  if (const bj::value* inner = o->if_contains("items")) schema["items"] = ItemsSchema(*inner);
  return schema;
}

// The schema that p's type keywords describe, in p's storage; empty when p
// has none. Swagger's "file" is a string holding the file's content.
bj::object SchemaOf(const bj::object& p) {
  bj::object schema(p.storage());
  for (std::string_view key : kTypeKeywords) {
    const bj::value* v = p.if_contains(key);
    if (v) schema[key] = key == "items" ? ItemsSchema(*v) : *v;
  }
  if (json::StringAt(schema, "type") == "file") {
    schema["type"] = "string";
    schema["format"] = "binary";
  }
  return schema;
}

bool IsFile(const bj::object& p) { return json::StringAt(p, "type") == "file"; }

bool IsRequired(const bj::object& p) {
  const bj::value* v = p.if_contains("required");
  return v && v->is_bool() && v->get_bool();
}

// Sets the OpenAPI 3 "style" and "explode" of a list parameter's
// "collectionFormat" (Swagger's default is "csv") in out, which may be p
// itself; "tsv", which OpenAPI 3 has no style for, becomes the style
// "tabDelimited" that the dispatcher writes. False, with out left alone,
// for other types and unknown formats.
bool SetStyle(const bj::object& p, bj::object& out) {
  if (json::StringAt(p, "type") != "array") return false;
  std::string_view format = json::StringAt(p, "collectionFormat");
  bool explode = format == "multi";
  const char* style = nullptr;
  if (format.empty() || format == "csv" || format == "multi") {
    style = "form";
  } else if (format == "ssv") {
    style = "spaceDelimited";
  } else if (format == "pipes") {
    style = "pipeDelimited";
  } else if (format == "tsv") {
    style = "tabDelimited";
  } else {
    return false;
  }
  // format may view a string inside out: it is not read past this point.
  out["style"] = style;
  out["explode"] = explode;
  return true;
}

// Whether consumes lists a media type of the given wire format.
bool Lists(const bj::value* consumes, BodyFormat format) {
  const bj::array* types = consumes ? consumes->if_array() : nullptr;
  if (!types) return false;
  for (const bj::value& type : *types) {
    if (type.is_string() && FormatOf(type.get_string()) == format) return true;
  }
  return false;
}

bj::object Content(std::string_view media_type, bj::object media, bj::storage_ptr sp) {
  bj::object content(sp);
  content[media_type] = std::move(media);
  bj::object body(sp);
  body["content"] = std::move(content);
  return body;
}

bj::value JSONBody(const bj::object& p, bj::storage_ptr sp) {
  bj::object media(sp);
  if (const bj::value* schema = p.if_contains("schema")) media["schema"] = *schema;
  bj::object body = Content("application/json", std::move(media), sp);
  // As written: the decoder mends or leaves out a "required" of another kind.
  if (const bj::value* required = p.if_contains("required")) body["required"] = *required;
  if (const bj::value* d = p.if_contains("description"); d && d->is_string()) {
    body["description"] = *d;
  }
  return body;
}

bj::value FormBody(const std::vector<const bj::object*>& fields, const bj::value* consumes,
                   bj::storage_ptr sp) {
  bj::object properties(sp), encoding(sp);
  bj::array required(sp);
  bool has_file = false;
  for (const bj::object* field : fields) {
    std::string_view name = json::StringAt(*field, "name");
    bj::object schema = SchemaOf(*field);
    const bj::value* description = field->if_contains("description");
    if (description && description->is_string() && !schema.contains("description")) {
      schema["description"] = *description;
    }
    properties[name] = std::move(schema);
    if (IsRequired(*field)) required.emplace_back(name);
    if (bj::object style(sp); SetStyle(*field, style)) encoding[name] = std::move(style);
    has_file = has_file || IsFile(*field);
  }
  bool multipart =
      has_file || (Lists(consumes, BodyFormat::kMultipart) && !Lists(consumes, BodyFormat::kForm));
  bj::object schema(sp);
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  bj::object media(sp);
  media["schema"] = std::move(schema);
  if (!multipart && !encoding.empty()) media["encoding"] = std::move(encoding);
  return Content(multipart ? "multipart/form-data" : "application/x-www-form-urlencoded",
                 std::move(media), sp);
}

}  // namespace

void ConvertParameter(bj::object& p) {
  if (p.contains("$ref") || p.contains("schema")) return;
  bj::object schema = SchemaOf(p);
  if (schema.empty()) return;
  if (json::StringAt(p, "in") == "query") SetStyle(p, p);
  for (std::string_view key : kTypeKeywords) p.erase(key);
  p.erase("collectionFormat");
  p["schema"] = std::move(schema);
}

bool IsBodyParameter(const bj::object& p) {
  std::string_view in = json::StringAt(p, "in");
  return in == "body" || in == "formData";
}

void BodyParameters::Add(const bj::object& p) {
  std::string_view in = json::StringAt(p, "in");
  if (in == "body") {
    body = &p;
    return;
  }
  std::string_view name = json::StringAt(p, "name");
  if (in != "formData" || name.empty()) return;
  for (const bj::object*& seen : form) {
    if (json::StringAt(*seen, "name") == name) {
      seen = &p;
      return;
    }
  }
  form.push_back(&p);
}

bj::value RequestBodyOf(const BodyParameters& params, const bj::value* consumes,
                        bj::storage_ptr sp) {
  if (params.body) return JSONBody(*params.body, sp);
  if (!params.form.empty()) return FormBody(params.form, consumes, sp);
  return nullptr;
}

}  // namespace korvel::specloader
