// BuildToolInputSchema: the parameter pass, the body, and the assembled text.
#include "specloader/input_schema.h"

#include <algorithm>
#include <deque>
#include <string_view>

#include "specloader/flatten.h"
#include "util/json_text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

constexpr std::string_view kParameterRefPrefix = "#/components/parameters/";

// The parameter a "$ref" names in the components' table, or p itself when the
// reference has another form or names no entry. One level only.
const Parameter& Resolve(const Parameter& p, const ParameterTable& components) {
  if (p.ref.empty() || !p.ref.starts_with(kParameterRefPrefix)) return p;
  auto it = components.find(std::string_view(p.ref).substr(kParameterRefPrefix.size()));
  return it == components.end() ? p : it->second;
}

// node as it reads back from its fragment text into generic JSON: strings
// and keys rewritten, numbers as doubles. Keys are taken in byte order (the
// text's order) so that of two keys that read the same the later one wins.
bj::value Reread(const bj::value& node) {
  switch (node.kind()) {
    case bj::kind::string:
      return bj::string(FragmentString(node.get_string()));
    case bj::kind::int64:
      return static_cast<double>(node.get_int64());
    case bj::kind::uint64:
      return static_cast<double>(node.get_uint64());
    case bj::kind::array: {
      bj::array out;
      out.reserve(node.get_array().size());
      for (const bj::value& item : node.get_array()) out.push_back(Reread(item));
      return out;
    }
    case bj::kind::object: {
      std::vector<const bj::key_value_pair*> members;
      for (const bj::key_value_pair& kv : node.get_object()) members.push_back(&kv);
      std::sort(members.begin(), members.end(),
                [](auto* a, auto* b) { return a->key() < b->key(); });
      bj::object out;
      for (const bj::key_value_pair* kv : members) {
        out.insert_or_assign(FragmentString(kv->key()), Reread(kv->value()));
      }
      return out;
    }
    default:
      return node;
  }
}

// What the schema holds before it is written.
struct Parts {
  std::map<std::string, std::string_view, std::less<>> properties;
  std::deque<std::string> owned;  // parameter fragments that properties view
  std::vector<std::string> required;
};

// Appends name unless required already holds it: a name stays at its first
// place, as JSON Schema wants each required name once.
void AddRequired(const std::string& name, std::vector<std::string>& required) {
  if (std::find(required.begin(), required.end(), name) == required.end()) {
    required.push_back(name);
  }
}

Result<void> AddParameters(const std::vector<Parameter>& path_item_params,
                           const OperationObject& op, const ParameterTable& components,
                           FragmentWriter& writer, BuiltSchema& built, Parts& parts) {
  for (const auto* list : {&path_item_params, &op.parameters}) {
    for (const Parameter& declared : *list) {
      const Parameter& p = Resolve(declared, components);
      if (p.in == "path") {
        built.path_params.push_back(p.name);
        AddRequired(p.name, parts.required);
      } else if (p.in == "query") {
        built.query_params.push_back(p.name);
        if (p.required) AddRequired(p.name, parts.required);
      } else {
        continue;  // header, cookie and the rest cannot be supplied by the agent
      }
      auto fragment = ParamSchemaJSON(p, writer);
      if (!fragment) return Fail(fragment.error());
      parts.properties.insert_or_assign(p.name, parts.owned.emplace_back(std::move(*fragment)));
    }
  }
  return {};
}

// A body that is not an object: one argument holding all of it, required
// when the body is.
Result<void> AddWholeBody(const bj::value& body, bool required, Definitions& defs, Parts& parts,
                          BuiltSchema& built) {
  auto text = defs.writer().Text(body);
  if (!text) return Fail(text.error());
  built.whole_body_argument = WholeBodyName(parts.properties.contains("body"));
  parts.properties.insert_or_assign(built.whole_body_argument, **text);
  if (required) parts.required.push_back(built.whole_body_argument);
  return {};
}

// A body whose properties flatten (an object, or an "allOf" of objects)
// gives its properties as arguments. Any other ("oneOf", "anyOf", an
// "allOf" with a member that names no property, a free-form object) is one
// whole-body argument with the schema inside it: several model APIs refuse
// a tool whose input schema has a composition keyword at its top level.
Result<void> AddBody(const bj::value& body, bool required, Definitions& defs, Parts& parts,
                     BuiltSchema& built) {
  auto flat = FlattenSchema(body, defs, 0);
  if (!flat) return Fail(flat.error());
  if (!*flat) return AddWholeBody(body, required, defs, parts, built);
  for (const auto& [name, text] : (*flat)->properties) parts.properties.try_emplace(name, *text);
  for (const std::string& name : (*flat)->required) AddRequired(name, parts.required);
  return {};
}

// Everything after "definitions": "properties", "required" and
// "type", then the closing brace.
std::string WriteTail(const Parts& parts) {
  std::string out;
  if (!parts.properties.empty()) {
    out += "\"properties\":{";
    for (const auto& [name, fragment] : parts.properties) {
      if (out.back() != '{') out += ',';
      json::AppendQuoted(out, name);
      out += ':';
      out += fragment;
    }
    out += "},";
  }
  if (!parts.required.empty()) {
    out += "\"required\":[";
    for (const std::string& name : parts.required) {
      if (out.back() != '[') out += ',';
      json::AppendQuoted(out, name);
    }
    out += "],";
  }
  out += "\"type\":\"object\"}";
  return out;
}

// The found definitions as shared entries, in the same (byte) order.
Result<std::vector<std::shared_ptr<const SharedDefinition>>> ShareDefinitions(
    const DefinitionTexts& found, Definitions& defs) {
  std::vector<std::shared_ptr<const SharedDefinition>> out;
  out.reserve(found.size());
  for (const auto& entry : found) {
    auto shared = defs.Shared(entry.first);
    if (!shared) return Fail(shared.error());
    out.push_back(std::move(*shared));
  }
  return out;
}

}  // namespace

Result<std::string> ParamSchemaJSON(const Parameter& param, FragmentWriter& writer) {
  if (!param.schema) {
    std::string out = "{\"description\":";
    json::AppendQuoted(out, param.description);
    out += ",\"type\":\"string\"}";
    return out;
  }
  auto text = writer.Text(*param.schema);
  if (!text) return Fail(text.error());
  if (param.description.empty() || !param.schema->is_object()) return **text;
  bj::value schema = Reread(*param.schema);
  bj::object& obj = schema.get_object();
  if (!obj.contains("description")) obj["description"] = param.description;
  return json::Write(schema);
}

Result<BuiltSchema> BuildToolInputSchema(const std::vector<Parameter>& path_item_params,
                                         const OperationObject& op,
                                         const ParameterTable& components, Definitions& defs) {
  BuiltSchema built;
  Parts parts;
  if (auto r = AddParameters(path_item_params, op, components, defs.writer(), built, parts); !r) {
    return Fail(r.error());
  }
  if (op.json_body && IsNonObjectBody(*op.json_body, defs)) {
    if (auto r = AddWholeBody(*op.json_body, op.body_required, defs, parts, built); !r) {
      return Fail(r.error());
    }
  } else if (op.json_body) {
    if (auto r = AddBody(*op.json_body, op.body_required, defs, parts, built); !r) {
      return Fail(r.error());
    }
  }
  std::string text = "{";
  size_t definitions_at = text.size();
  text += WriteTail(parts);
  auto found = ReferencedDefs(text, defs);
  if (!found) return Fail(found.error());
  auto shared = ShareDefinitions(*found, defs);
  if (!shared) return Fail(shared.error());
  built.input_schema = SchemaText(std::move(text), definitions_at, std::move(*shared));
  return built;
}

}  // namespace korvel::specloader
