#include "specloader/document.h"

#include <string_view>

#include "util/json_member.h"
#include "util/text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// Where a value sits in the document. Built on the stack while decoding and
// formatted only when decoding fails, so the common path pays nothing.
struct Loc {
  enum class Kind { kRoot, kField, kKey, kIndex };
  const Loc* up = nullptr;
  Kind kind = Kind::kRoot;
  std::string_view name;  // field name or map key
  size_t index = 0;

  Loc Field(std::string_view f) const { return {this, Kind::kField, f, 0}; }
  Loc Key(std::string_view k) const { return {this, Kind::kKey, k, 0}; }
  Loc Index(size_t i) const { return {this, Kind::kIndex, {}, i}; }

  std::string Text() const {
    switch (kind) {
      case Kind::kRoot:
        return "document";
      case Kind::kField:
        return up->kind == Kind::kRoot ? std::string(name) : up->Text() + "." + std::string(name);
      case Kind::kKey:
        return up->Text() + "[" + text::Quote(name) + "]";
      case Kind::kIndex:
        return up->Text() + "[" + std::to_string(index) + "]";
    }
    return "";
  }
};

const char* KindName(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::object:
      return "an object";
    case bj::kind::array:
      return "an array";
    case bj::kind::string:
      return "a string";
    case bj::kind::bool_:
      return "a boolean";
    case bj::kind::null:
      return "null";
    default:
      return "a number";
  }
}

std::unexpected<Error> Mismatch(const Loc& at, const char* want, const bj::value& got) {
  return Fail(at.Text() + ": expected " + want + ", found " + KindName(got));
}

// v as an object; null for JSON null (an empty record); an error otherwise.
Result<const bj::object*> AsObject(const bj::value& v, const Loc& at) {
  if (v.is_null()) return nullptr;
  if (const bj::object* o = v.if_object()) return o;
  return Mismatch(at, "an object", v);
}

// The member under key as an object; null when it is absent or JSON null (an
// empty record); an error when it is something else.
Result<const bj::object*> ObjectMember(const bj::object& o, std::string_view key, const Loc& at) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return nullptr;
  return AsObject(*v, at.Field(key));
}

Result<const bj::array*> AsArray(const bj::value& v, const Loc& at) {
  if (const bj::array* a = v.if_array()) return a;
  return Mismatch(at, "an array", v);
}

Result<void> ReadText(const bj::object& o, std::string_view key, const Loc& at, std::string& out) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return {};
  const bj::string* s = v->if_string();
  if (!s) return Mismatch(at.Field(key), "a string", *v);
  out = text::ToValidUTF8(*s);
  return {};
}

Result<void> ReadBool(const bj::object& o, std::string_view key, const Loc& at, bool& out) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return {};
  if (!v->is_bool()) return Mismatch(at.Field(key), "a boolean", *v);
  out = v->get_bool();
  return {};
}

// A list of texts; a JSON null element reads as the empty text.
Result<void> ReadTextList(const bj::object& o, std::string_view key, const Loc& at,
                          std::vector<std::string>& out) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return {};
  Loc here = at.Field(key);
  auto list = AsArray(*v, here);
  if (!list) return Fail(list.error());
  for (size_t i = 0; i < (*list)->size(); ++i) {
    const bj::value& item = (**list)[i];
    if (item.is_null()) {
      out.emplace_back();
    } else if (const bj::string* s = item.if_string()) {
      out.push_back(text::ToValidUTF8(*s));
    } else {
      return Mismatch(here.Index(i), "a string", item);
    }
  }
  return {};
}

Result<Parameter> DecodeParameter(const bj::value& v, const Loc& at) {
  Parameter p;
  auto o = AsObject(v, at);
  if (!o) return Fail(o.error());
  if (!*o) return p;
  const bj::object& obj = **o;
  if (auto r = ReadText(obj, "$ref", at, p.ref); !r) return Fail(r.error());
  if (auto r = ReadText(obj, "name", at, p.name); !r) return Fail(r.error());
  if (auto r = ReadText(obj, "in", at, p.in); !r) return Fail(r.error());
  if (auto r = ReadBool(obj, "required", at, p.required); !r) return Fail(r.error());
  if (auto r = ReadText(obj, "description", at, p.description); !r) return Fail(r.error());
  p.schema = json::PresentMember(obj, "schema");
  // Serialization hints are read leniently: one of another kind is the
  // location's default.
  if (const bj::value* style = json::PresentMember(obj, "style"); style && style->is_string()) {
    p.style = style->get_string();
  }
  if (const bj::value* ex = json::PresentMember(obj, "explode"); ex && ex->is_bool()) {
    p.explode = ex->get_bool();
  }
  if (const bj::value* ar = json::PresentMember(obj, "allowReserved"); ar && ar->is_bool()) {
    p.allow_reserved = ar->get_bool();
  }
  // A parameter declared with "content" instead of a schema is sent as that
  // media type (its one entry).
  const bj::value* content = p.schema ? nullptr : json::PresentMember(obj, "content");
  if (const bj::object* media = content ? content->if_object() : nullptr;
      media && !media->empty()) {
    p.content_type = media->begin()->key();
    if (const bj::object* entry = media->begin()->value().if_object()) {
      p.schema = json::PresentMember(*entry, "schema");
    }
  }
  return p;
}

Result<void> ReadParameterList(const bj::object& o, const Loc& at, std::vector<Parameter>& out) {
  const bj::value* v = json::PresentMember(o, "parameters");
  if (!v) return {};
  Loc here = at.Field("parameters");
  auto list = AsArray(*v, here);
  if (!list) return Fail(list.error());
  out.reserve((*list)->size());
  for (size_t i = 0; i < (*list)->size(); ++i) {
    auto p = DecodeParameter((**list)[i], here.Index(i));
    if (!p) return Fail(p.error());
    out.push_back(std::move(*p));
  }
  return {};
}

// A media type's "encoding" map. Read leniently: an entry or field of
// another kind is skipped, since only form bodies use it.
std::map<std::string, FieldEncoding, std::less<>> ReadEncoding(const bj::object& media) {
  std::map<std::string, FieldEncoding, std::less<>> out;
  const bj::value* v = json::PresentMember(media, "encoding");
  if (!v || !v->is_object()) return out;
  for (const auto& [name, entry] : v->get_object()) {
    if (!entry.is_object()) continue;
    FieldEncoding e;
    if (const bj::value* style = json::PresentMember(entry.get_object(), "style");
        style && style->is_string()) {
      e.style = style->get_string();
    }
    if (const bj::value* ex = json::PresentMember(entry.get_object(), "explode");
        ex && ex->is_bool()) {
      e.explode = ex->get_bool();
    }
    if (const bj::value* type = json::PresentMember(entry.get_object(), "contentType");
        type && type->is_string()) {
      // One type of a list ("image/png, image/jpeg") is the one sent.
      std::string_view first = type->get_string();
      e.content_type = text::TrimSpace(first.substr(0, first.find(',')));
    }
    out.insert_or_assign(std::string(name), std::move(e));
  }
  return out;
}

// A request body: every media type of "content" must be a record. "$ref"
// and "required" are read only when they are a string and a boolean.
Result<RequestBodyObject> DecodeRequestBody(const bj::value& v, const Loc& at) {
  RequestBodyObject body;
  auto o = AsObject(v, at);
  if (!o) return Fail(o.error());
  if (!*o) return body;
  if (const bj::value* ref = json::PresentMember(**o, "$ref"); ref && ref->is_string()) {
    body.ref = ref->get_string();
  }
  if (const bj::value* req = json::PresentMember(**o, "required"); req && req->is_bool()) {
    body.required = req->get_bool();
  }
  auto media_types = ObjectMember(**o, "content", at);
  if (!media_types) return Fail(media_types.error());
  if (!*media_types) return body;
  Loc content_at = at.Field("content");
  for (const auto& [type, media] : **media_types) {
    auto record = AsObject(media, content_at.Key(type));
    if (!record) return Fail(record.error());
    if (!*record) continue;
    body.content.push_back(
        {std::string(type), json::PresentMember(**record, "schema"), ReadEncoding(**record)});
  }
  return body;
}

// The boolean hints of an "x-mcp-annotations" object; members of another
// kind, and the object when it is none, are ignored.
HintOverrides ReadHints(const bj::value* annotations) {
  HintOverrides hints;
  const bj::object* obj = annotations ? annotations->if_object() : nullptr;
  if (!obj) return hints;
  auto read = [&](std::string_view key, std::optional<bool>& out) {
    if (const bj::value* v = obj->if_contains(key); v && v->is_bool()) out = v->get_bool();
  };
  read("readOnlyHint", hints.read_only);
  read("destructiveHint", hints.destructive);
  read("idempotentHint", hints.idempotent);
  read("openWorldHint", hints.open_world);
  return hints;
}

Result<OperationObject> DecodeOperation(const bj::object& obj, const Loc& at) {
  OperationObject op;
  if (auto r = ReadText(obj, "operationId", at, op.operation_id); !r) return Fail(r.error());
  if (auto r = ReadText(obj, "summary", at, op.summary); !r) return Fail(r.error());
  if (auto r = ReadText(obj, "description", at, op.description); !r) return Fail(r.error());
  if (auto r = ReadTextList(obj, "tags", at, op.tags); !r) return Fail(r.error());
  if (auto r = ReadParameterList(obj, at, op.parameters); !r) return Fail(r.error());
  op.hints = ReadHints(json::PresentMember(obj, "x-mcp-annotations"));
  if (const bj::value* body = json::PresentMember(obj, "requestBody")) {
    auto decoded = DecodeRequestBody(*body, at.Field("requestBody"));
    if (!decoded) return Fail(decoded.error());
    op.request_body = std::move(*decoded);
  }
  return op;
}

Result<PathItem> DecodePathItem(const bj::value& v, const Loc& at) {
  static constexpr std::string_view kKeys[kMethodCount] = {"get", "post", "put", "patch", "delete"};
  PathItem item;
  auto o = AsObject(v, at);
  if (!o) return Fail(o.error());
  if (!*o) return item;
  if (auto r = ReadParameterList(**o, at, item.parameters); !r) return Fail(r.error());
  for (size_t m = 0; m < kMethodCount; ++m) {
    auto op = ObjectMember(**o, kKeys[m], at);
    if (!op) return Fail(op.error());
    if (!*op) continue;
    auto decoded = DecodeOperation(**op, at.Field(kKeys[m]));
    if (!decoded) return Fail(decoded.error());
    item.ops[m] = std::move(*decoded);
  }
  return item;
}

// How ReadTable treats the entries whose names start with "x-".
enum class Extensions { kRead, kSkip };

// Decodes every entry of the object under key with decode into table, named
// as in the document made valid UTF-8 (a later duplicate name wins). With
// Extensions::kSkip, entries named "x-..." (the document's own extensions,
// which may hold anything) are left out.
template <typename Table, typename Decode>
Result<void> ReadTable(const bj::object& o, std::string_view key, const Loc& at, Decode decode,
                       Table& table, Extensions extensions = Extensions::kRead) {
  auto entries = ObjectMember(o, key, at);
  if (!entries) return Fail(entries.error());
  if (!*entries) return {};
  Loc here = at.Field(key);
  for (const auto& [name, value] : **entries) {
    if (extensions == Extensions::kSkip && name.starts_with("x-")) continue;
    auto entry = decode(value, here.Key(name));
    if (!entry) return Fail(entry.error());
    table.insert_or_assign(text::ToValidUTF8(name), std::move(*entry));
  }
  return {};
}

Result<void> DecodeComponents(const bj::object& root, const Loc& at, Document& doc) {
  auto components = ObjectMember(root, "components", at);
  if (!components) return Fail(components.error());
  if (!*components) return {};
  Loc here = at.Field("components");
  auto schemas = ObjectMember(**components, "schemas", here);
  if (!schemas) return Fail(schemas.error());
  if (*schemas) {
    for (const auto& [name, schema] : **schemas) {
      doc.schemas.insert_or_assign(text::ToValidUTF8(name), &schema);
    }
  }
  if (auto r = ReadTable(**components, "parameters", here, DecodeParameter, doc.parameters); !r) {
    return Fail(r.error());
  }
  return ReadTable(**components, "requestBodies", here, DecodeRequestBody, doc.request_bodies);
}

}  // namespace

Result<Document> DecodeDocument(const boost::json::value& root) {
  Document doc;
  Loc at;
  auto o = AsObject(root, at);
  if (!o) return Fail(o.error());
  if (!*o) return doc;
  if (auto r = ReadTable(**o, "paths", at, DecodePathItem, doc.paths, Extensions::kSkip); !r) {
    return Fail(r.error());
  }
  if (auto r = DecodeComponents(**o, at, doc); !r) return Fail(r.error());
  return doc;
}

}  // namespace korvel::specloader
