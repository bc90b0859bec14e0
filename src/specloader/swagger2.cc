// ConvertSwagger2: the document-level moves (components, servers,
// references) and the walk over the operations' parameter lists.
#include "specloader/swagger2.h"

#include <string>
#include <string_view>
#include <utility>

#include "specloader/swagger2_parameters.h"
#include "util/json_member.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

constexpr std::string_view kParameterRefPrefix = "#/components/parameters/";

// Where each top-level table of Swagger 2.0 stands in OpenAPI 3, by name
// under "components" and by reference prefix.
struct Table {
  std::string_view key;
  std::string_view component;
  std::string_view old_prefix;
  std::string_view new_prefix;
};
constexpr Table kTables[] = {
    {"definitions", "schemas", "#/definitions/", "#/components/schemas/"},
    {"parameters", "parameters", "#/parameters/", kParameterRefPrefix},
    {"responses", "responses", "#/responses/", "#/components/responses/"},
};

Result<void> CheckVersion(const bj::value& version) {
  if (version.is_string() && version.get_string() == "2.0") return {};
  if (version.is_double() && version.get_double() == 2.0) return {};
  return Fail("swagger: unsupported version " + bj::serialize(version) +
              "; expected \"2.0\" or an \"openapi\" document");
}

// Points every "$ref" of the tree under v at the tables' new places.
void RetargetRefs(bj::value& v) {
  if (bj::array* list = v.if_array()) {
    for (bj::value& item : *list) RetargetRefs(item);
    return;
  }
  bj::object* o = v.if_object();
  if (!o) return;
  for (bj::key_value_pair& member : *o) {
    bj::string* ref = member.key() == "$ref" ? member.value().if_string() : nullptr;
    if (!ref) {
      RetargetRefs(member.value());
      continue;
    }
    for (const Table& t : kTables) {
      if (std::string_view(*ref).starts_with(t.old_prefix)) {
        ref->replace(0, t.old_prefix.size(), t.new_prefix);
        break;
      }
    }
  }
}

void MoveTables(bj::object& doc) {
  bj::object components(doc.storage());
  if (bj::value* given = doc.if_contains("components"); given && given->is_object()) {
    components = std::move(given->get_object());
  }
  for (const Table& t : kTables) {
    bj::value* table = doc.if_contains(t.key);
    if (!table) continue;
    components[t.component] = std::move(*table);
    doc.erase(t.key);
  }
  if (!components.empty()) doc["components"] = std::move(components);
}

// The first of "schemes" that the dispatcher can speak; empty when none.
std::string_view SchemeOf(const bj::object& doc) {
  const bj::value* schemes = doc.if_contains("schemes");
  if (!schemes || !schemes->is_array()) return "";
  for (const bj::value& s : schemes->get_array()) {
    if (s == "https" || s == "http") return s.get_string();
  }
  return "";
}

// The API's address from "host", "basePath" and "schemes"; empty when the
// document names neither a host nor a base path.
std::string ServerURL(const bj::object& doc) {
  std::string url(json::StringAt(doc, "host"));
  if (!url.empty()) {
    std::string_view scheme = SchemeOf(doc);
    url = (scheme.empty() ? "//" : std::string(scheme) + "://") + url;
  }
  return url + std::string(json::StringAt(doc, "basePath"));
}

void SetServer(bj::object& doc) {
  std::string url = ServerURL(doc);
  if (url.empty()) return;
  bj::object server(doc.storage());
  server["url"] = url;
  bj::array servers(doc.storage());
  servers.emplace_back(std::move(server));
  doc["servers"] = std::move(servers);
}

// components.parameters, when it is an object.
bj::object* ParameterTable(bj::object& doc) {
  bj::value* components = doc.if_contains("components");
  bj::value* table = components && components->is_object()
                         ? components->get_object().if_contains("parameters")
                         : nullptr;
  return table ? table->if_object() : nullptr;
}

// The parameter v names: the components' entry of its "$ref", or v itself.
const bj::object* Resolve(const bj::value& v, const bj::object* table) {
  const bj::object* p = v.if_object();
  std::string_view ref = p ? json::StringAt(*p, "$ref") : std::string_view();
  if (!table || !ref.starts_with(kParameterRefPrefix)) return p;
  const bj::value* entry = table->if_contains(ref.substr(kParameterRefPrefix.size()));
  return entry && entry->is_object() ? &entry->get_object() : p;
}

// Drops the body and form parameters from list and converts the others.
void ConvertParameterList(bj::array& list, const bj::object* table) {
  bj::array kept(list.storage());
  for (bj::value& v : list) {
    const bj::object* p = Resolve(v, table);
    if (p && IsBodyParameter(*p)) continue;
    if (bj::object* inline_param = v.if_object()) ConvertParameter(*inline_param);
    kept.push_back(std::move(v));
  }
  list = std::move(kept);
}

bj::array* ArrayAt(bj::object& o, std::string_view key) {
  bj::value* v = o.if_contains(key);
  return v ? v->if_array() : nullptr;
}

// What the operations of the document share.
struct Shared {
  const bj::object* parameters = nullptr;  // components.parameters, not yet converted
  const bj::value* consumes = nullptr;     // the document's "consumes"
};

void ConvertOperation(bj::object& op, const bj::array* path_params, const Shared& shared) {
  bj::array* own = ArrayAt(op, "parameters");
  BodyParameters found;
  for (const bj::array* list : {path_params, static_cast<const bj::array*>(own)}) {
    if (!list) continue;
    for (const bj::value& v : *list) {
      if (const bj::object* p = Resolve(v, shared.parameters)) found.Add(*p);
    }
  }
  const bj::value* consumes = op.if_contains("consumes");
  bj::value body = RequestBodyOf(found, consumes ? consumes : shared.consumes, op.storage());
  if (own) ConvertParameterList(*own, shared.parameters);
  if (!body.is_null()) op["requestBody"] = std::move(body);
}

void ConvertPaths(bj::object& doc, const Shared& shared) {
  bj::value* paths = doc.if_contains("paths");
  if (!paths || !paths->is_object()) return;
  for (bj::key_value_pair& entry : paths->get_object()) {
    bj::object* item = entry.value().if_object();
    if (!item) continue;
    bj::array* path_params = ArrayAt(*item, "parameters");
    for (std::string_view method : {"get", "post", "put", "patch", "delete"}) {
      bj::value* op = item->if_contains(method);
      if (op && op->is_object()) ConvertOperation(op->get_object(), path_params, shared);
    }
    if (path_params) ConvertParameterList(*path_params, shared.parameters);
  }
}

// Converts the components' parameters, dropping body and form ones: every
// reference to those has been replaced by a request body.
void ConvertParameterTable(bj::object& table) {
  bj::object kept(table.storage());
  for (bj::key_value_pair& entry : table) {
    bj::object* p = entry.value().if_object();
    if (p && IsBodyParameter(*p)) continue;
    if (p) ConvertParameter(*p);
    kept[entry.key()] = std::move(entry.value());
  }
  table = std::move(kept);
}

}  // namespace

bool IsSwagger(const bj::value& root) {
  const bj::object* doc = root.if_object();
  // JSON null counts as absent, as everywhere in the document.
  auto present = [doc](std::string_view key) {
    const bj::value* v = doc->if_contains(key);
    return v && !v->is_null();
  };
  return doc && present("swagger") && !present("openapi");
}

Result<void> ConvertSwagger2(bj::value& root) {
  bj::object& doc = root.get_object();
  if (auto r = CheckVersion(doc.at("swagger")); !r) return r;
  RetargetRefs(root);
  MoveTables(doc);
  SetServer(doc);
  // Nothing is added to doc past this point, so views into it stay valid.
  bj::object* parameters = ParameterTable(doc);
  ConvertPaths(doc, {parameters, doc.if_contains("consumes")});
  if (parameters) ConvertParameterTable(*parameters);
  return {};
}

}  // namespace korvel::specloader
