#include "specloader/document.h"

#include <string_view>

#include "util/json_member.h"
#include "util/text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// Where a value sits in the document. Built on the stack while decoding and
// formatted only when a piece is mended or skipped, so the common path pays
// nothing. The root holds where those pieces are noted.
struct Loc {
  enum class Kind { kRoot, kField, kKey, kIndex };
  const Loc* up = nullptr;
  Kind kind = Kind::kRoot;
  std::string_view name;  // field name or map key
  size_t index = 0;
  Slips* slips = nullptr;  // the root's only

  Loc Field(std::string_view f) const { return {this, Kind::kField, f, 0}; }
  Loc Key(std::string_view k) const { return {this, Kind::kKey, k, 0}; }
  Loc Index(size_t i) const { return {this, Kind::kIndex, {}, i}; }

  // The text of failures that fail the whole document.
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

  // Notes that the piece here was mended or skipped, and what was done.
  void Note(SlipAction action, std::string_view what) const {
    std::vector<std::string> owned;  // the index tokens' text
    std::vector<const Loc*> chain;
    const Loc* root = this;
    for (; root->up; root = root->up) chain.push_back(root);
    owned.reserve(chain.size());
    std::vector<std::string_view> tokens;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if ((*it)->kind == Kind::kIndex) {
        tokens.push_back(owned.emplace_back(std::to_string((*it)->index)));
      } else {
        tokens.push_back((*it)->name);
      }
    }
    if (root->slips) root->slips->push_back(SlipLine(action, tokens, what));
  }
  void Mended(std::string_view what) const { Note(SlipAction::kMended, what); }
  void Skipped(std::string_view what) const { Note(SlipAction::kSkipped, what); }
};

std::unexpected<Error> Mismatch(const Loc& at, const char* want, const bj::value& got) {
  return Fail(at.Text() + ": expected " + want + ", found " + KindName(got));
}

// Notes a value of the wrong kind that is left out: "a number where text
// belongs; left out".
void LeftOut(const Loc& at, const bj::value& got, std::string_view want) {
  at.Mended(std::string(KindName(got)) + " where " + std::string(want) + " belongs; left out");
}

// The member under key as an object; null when it is absent or JSON null
// (an empty record), and when it is of another kind, which is noted.
const bj::object* ObjectMember(const bj::object& o, std::string_view key, const Loc& at) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return nullptr;
  if (const bj::object* member = v->if_object()) return member;
  LeftOut(at.Field(key), *v, "an object");
  return nullptr;
}

// The text under key into out; one of another kind is left out.
void ReadText(const bj::object& o, std::string_view key, const Loc& at, std::string& out) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return;
  if (const bj::string* s = v->if_string()) {
    out = text::ToValidUTF8(*s);
  } else {
    LeftOut(at.Field(key), *v, "text");
  }
}

// The boolean under key; the text "true" or "false" (in any case) is read
// as that boolean, anything else of another kind is left out.
std::optional<bool> ReadBool(const bj::object& o, std::string_view key, const Loc& at) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return std::nullopt;
  if (v->is_bool()) return v->get_bool();
  const bj::string* s = v->if_string();
  for (bool b : {true, false}) {
    std::string_view word = b ? "true" : "false";
    if (s && text::EqualFold(*s, word)) {
      at.Field(key).Mended("the text " + text::Quote(*s) + " read as " + std::string(word));
      return b;
    }
  }
  LeftOut(at.Field(key), *v, "a boolean");
  return std::nullopt;
}

void ReadBool(const bj::object& o, std::string_view key, const Loc& at, bool& out) {
  if (std::optional<bool> b = ReadBool(o, key, at)) out = *b;
}

// A list of texts; a JSON null element reads as the empty text, one text
// alone as a list of one. Elements of another kind are left out.
void ReadTextList(const bj::object& o, std::string_view key, const Loc& at,
                  std::vector<std::string>& out) {
  const bj::value* v = json::PresentMember(o, key);
  if (!v) return;
  Loc here = at.Field(key);
  if (const bj::string* s = v->if_string()) {
    here.Mended("one text where a list belongs; read as a list of one");
    out.push_back(text::ToValidUTF8(*s));
    return;
  }
  const bj::array* list = v->if_array();
  if (!list) return LeftOut(here, *v, "a list");
  for (size_t i = 0; i < list->size(); ++i) {
    const bj::value& item = (*list)[i];
    if (item.is_null()) {
      out.emplace_back();
    } else if (const bj::string* s = item.if_string()) {
      out.push_back(text::ToValidUTF8(*s));
    } else {
      LeftOut(here.Index(i), item, "text");
    }
  }
}

// A parameter; nullopt for JSON null and for one skipped (not an object, or
// without a name), which is noted.
std::optional<Parameter> DecodeParameter(const bj::value& v, const Loc& at) {
  if (v.is_null()) return std::nullopt;
  const bj::object* o = v.if_object();
  if (!o) {
    at.Skipped("a parameter that is " + std::string(KindName(v)) + ", not an object");
    return std::nullopt;
  }
  const bj::object& obj = *o;
  Parameter p;
  if (const bj::value* name = json::PresentMember(obj, "name"); name && name->is_string()) {
    p.name = text::ToValidUTF8(name->get_string());
  }
  if (p.name.empty()) {
    // References were put in place before decoding: one left named nothing.
    std::string_view ref = json::StringAt(obj, "$ref");
    at.Skipped(ref.empty() ? std::string("a parameter without a name")
                           : "a reference that names nothing (" + text::Quote(ref) + ")");
    return std::nullopt;
  }
  ReadText(obj, "in", at, p.in);
  ReadBool(obj, "required", at, p.required);
  ReadText(obj, "description", at, p.description);
  p.schema = json::PresentMember(obj, "schema");
  ReadText(obj, "style", at, p.style);
  p.explode = ReadBool(obj, "explode", at);
  ReadBool(obj, "allowReserved", at, p.allow_reserved);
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

void ReadParameterList(const bj::object& o, const Loc& at, std::vector<Parameter>& out) {
  const bj::value* v = json::PresentMember(o, "parameters");
  if (!v) return;
  Loc here = at.Field("parameters");
  const bj::array* list = v->if_array();
  if (!list) return LeftOut(here, *v, "a list");
  out.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    if (auto p = DecodeParameter((*list)[i], here.Index(i))) out.push_back(std::move(*p));
  }
}

// A media type's "encoding" map: an entry that is not an object is skipped,
// a field of the wrong kind left out.
std::map<std::string, FieldEncoding, std::less<>> ReadEncoding(const bj::object& media,
                                                               const Loc& at) {
  std::map<std::string, FieldEncoding, std::less<>> out;
  const bj::object* entries = ObjectMember(media, "encoding", at);
  if (!entries) return out;
  Loc here = at.Field("encoding");
  for (const auto& [name, entry] : *entries) {
    Loc entry_at = here.Key(name);
    if (!entry.is_object()) {
      if (!entry.is_null()) entry_at.Skipped("an encoding that is not an object");
      continue;
    }
    FieldEncoding e;
    ReadText(entry.get_object(), "style", entry_at, e.style);
    e.explode = ReadBool(entry.get_object(), "explode", entry_at);
    std::string content_type;
    ReadText(entry.get_object(), "contentType", entry_at, content_type);
    // One type of a list ("image/png, image/jpeg") is the one sent.
    e.content_type =
        text::TrimSpace(std::string_view(content_type).substr(0, content_type.find(',')));
    out.insert_or_assign(std::string(name), std::move(e));
  }
  return out;
}

// A request body; one that is not an object reads as none, a media type of
// "content" that is not an object is skipped; both are noted.
RequestBodyObject DecodeRequestBody(const bj::value& v, const Loc& at) {
  RequestBodyObject body;
  if (v.is_null()) return body;
  const bj::object* o = v.if_object();
  if (!o) {
    at.Skipped("a request body that is " + std::string(KindName(v)) + ", not an object");
    return body;
  }
  ReadText(*o, "$ref", at, body.ref);
  ReadBool(*o, "required", at, body.required);
  const bj::object* media_types = ObjectMember(*o, "content", at);
  if (!media_types) return body;
  Loc content_at = at.Field("content");
  for (const auto& [type, media] : *media_types) {
    if (media.is_null()) continue;
    Loc media_at = content_at.Key(type);
    const bj::object* record = media.if_object();
    if (!record) {
      media_at.Skipped("a media type that is " + std::string(KindName(media)) + ", not an object");
      continue;
    }
    body.content.push_back({std::string(type), json::PresentMember(*record, "schema"),
                            ReadEncoding(*record, media_at)});
  }
  return body;
}

// The boolean hints of an "x-mcp-annotations" object; members of another
// kind, and the object when it is none, are ignored: an extension may hold
// anything.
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

OperationObject DecodeOperation(const bj::object& obj, const Loc& at) {
  OperationObject op;
  ReadText(obj, "operationId", at, op.operation_id);
  ReadText(obj, "summary", at, op.summary);
  ReadText(obj, "description", at, op.description);
  ReadTextList(obj, "tags", at, op.tags);
  ReadParameterList(obj, at, op.parameters);
  op.hints = ReadHints(json::PresentMember(obj, "x-mcp-annotations"));
  if (const bj::value* body = json::PresentMember(obj, "requestBody")) {
    op.request_body = DecodeRequestBody(*body, at.Field("requestBody"));
  }
  return op;
}

// A path item; nullopt for one that is not an object (nor JSON null, an
// empty item), which is skipped and noted, as is an operation of it that is
// not an object.
std::optional<PathItem> DecodePathItem(const bj::value& v, const Loc& at) {
  PathItem item;
  if (v.is_null()) return item;
  const bj::object* o = v.if_object();
  if (!o) {
    at.Skipped("a path item that is " + std::string(KindName(v)) + ", not an object");
    return std::nullopt;
  }
  ReadParameterList(*o, at, item.parameters);
  for (size_t m = 0; m < kMethodCount; ++m) {
    const bj::value* op = json::PresentMember(*o, kMethodKeys[m]);
    if (!op) continue;
    Loc op_at = at.Field(kMethodKeys[m]);
    if (const bj::object* record = op->if_object()) {
      item.ops[m] = DecodeOperation(*record, op_at);
    } else {
      op_at.Skipped("an operation that is " + std::string(KindName(*op)) + ", not an object");
    }
  }
  return item;
}

// How ReadTable treats the entries whose names start with "x-".
enum class Extensions { kRead, kSkip };

// Decodes every entry of entries with decode into table, named as in the
// document made valid UTF-8 (a later duplicate name wins); an entry decode
// skips (nullopt) is left out. With Extensions::kSkip, entries named "x-..."
// (the document's own extensions, which may hold anything) are left out too.
template <typename Table, typename Decode>
void ReadTable(const bj::object& entries, const Loc& at, Decode decode, Table& table,
               Extensions extensions = Extensions::kRead) {
  for (const auto& [name, value] : entries) {
    if (extensions == Extensions::kSkip && name.starts_with("x-")) continue;
    if (auto entry = decode(value, at.Key(name))) {
      table.insert_or_assign(text::ToValidUTF8(name), std::move(*entry));
    }
  }
}

std::optional<RequestBodyObject> DecodeComponentBody(const bj::value& v, const Loc& at) {
  return DecodeRequestBody(v, at);
}

void DecodeComponents(const bj::object& root, const Loc& at, Document& doc) {
  const bj::object* components = ObjectMember(root, "components", at);
  if (!components) return;
  Loc here = at.Field("components");
  if (const bj::object* schemas = ObjectMember(*components, "schemas", here)) {
    for (const auto& [name, schema] : *schemas) {
      doc.schemas.insert_or_assign(text::ToValidUTF8(name), &schema);
    }
  }
  if (const bj::object* bodies = ObjectMember(*components, "requestBodies", here)) {
    ReadTable(*bodies, here.Field("requestBodies"), DecodeComponentBody, doc.request_bodies);
  }
}

}  // namespace

Result<Document> DecodeDocument(const boost::json::value& root, Slips& slips) {
  Document doc;
  Loc at{.slips = &slips};
  const bj::object* o = root.if_object();
  if (!o && !root.is_null()) return Mismatch(at, "an object", root);
  const bj::value* paths = o ? json::PresentMember(*o, "paths") : nullptr;
  if (!paths) {
    // OpenAPI 3.1 lets a description of webhooks alone have no paths: it
    // lists no operations, and says so.
    const bj::value* webhooks = o ? json::PresentMember(*o, "webhooks") : nullptr;
    if (webhooks && webhooks->is_object()) return doc;
    return Fail("no \"paths\" object: not an API description");
  }
  if (!paths->is_object()) return Mismatch(at.Field("paths"), "an object", *paths);
  ReadTable(paths->get_object(), at.Field("paths"), DecodePathItem, doc.paths, Extensions::kSkip);
  DecodeComponents(*o, at, doc);
  return doc;
}

}  // namespace korvel::specloader
