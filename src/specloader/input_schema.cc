// BuildToolInputSchema: the parameter pass, the body, and the assembled text.
#include "specloader/input_schema.h"

#include <algorithm>
#include <deque>
#include <string_view>

#include "specloader/flatten.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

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

std::optional<ParamIn> Location(std::string_view in) {
  if (in == "path") return ParamIn::kPath;
  if (in == "query") return ParamIn::kQuery;
  if (in == "header") return ParamIn::kHeader;
  if (in == "cookie") return ParamIn::kCookie;
  return std::nullopt;
}

// Whether name may be sent as a header field or cookie name: an HTTP token.
bool IsToken(std::string_view name) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return c > 0x20 && c < 0x7f && kSeparators.find(c) == std::string_view::npos;
  });
}

// Header parameters that the request sets itself (Accept, Content-Type and
// Authorization, which OpenAPI says to ignore, the fields of the
// connection, and User-Agent, which the client always sends as its own),
// which no argument may set.
bool IsOwnHeader(std::string_view name) {
  const std::string lower = text::AsciiLower(name);
  for (std::string_view own : {"accept", "content-type", "authorization", "host", "content-length",
                               "transfer-encoding", "connection", "user-agent"}) {
    if (lower == own) return true;
  }
  return false;
}

ParamSpec SpecOf(const Parameter& p, ParamIn in) {
  ParamSpec spec{.name = p.name,
                 .argument = p.name,
                 .in = in,
                 .style = p.style,
                 .explode = false,
                 .allow_reserved = p.allow_reserved,
                 .content_type = p.content_type,
                 .required = p.required || in == ParamIn::kPath};
  if (spec.style.empty())
    spec.style = in == ParamIn::kPath || in == ParamIn::kHeader ? "simple" : "form";
  spec.explode = p.explode.value_or(spec.style == "form");
  return spec;
}

// The parameters the request carries, declared ones replacing the path
// item's of the same name and location, in declaration order.
std::vector<std::pair<const Parameter*, ParamSpec>> Declared(
    const std::vector<Parameter>& path_item_params, const OperationObject& op) {
  std::vector<std::pair<const Parameter*, ParamSpec>> out;
  for (const auto* list : {&path_item_params, &op.parameters}) {
    for (const Parameter& p : *list) {
      std::optional<ParamIn> in = Location(p.in);
      if (!in || p.name.empty()) continue;
      if ((*in == ParamIn::kHeader || *in == ParamIn::kCookie) &&
          (!IsToken(p.name) || (*in == ParamIn::kHeader && IsOwnHeader(p.name)))) {
        continue;
      }
      ParamSpec spec = SpecOf(p, *in);
      auto same = std::ranges::find_if(
          out, [&](const auto& e) { return e.second.name == spec.name && e.second.in == spec.in; });
      if (same != out.end()) {
        *same = {&p, std::move(spec)};
      } else {
        out.emplace_back(&p, std::move(spec));
      }
    }
  }
  return out;
}

// name, or name with "_2", "_3", … appended: the first that taken lacks.
std::string FreeName(std::string name, const Parts& parts) {
  if (!parts.properties.contains(name)) return name;
  for (int n = 2;; ++n) {
    std::string next = name + "_" + std::to_string(n);
    if (!parts.properties.contains(next)) return next;
  }
}

Result<void> AddParameter(const Parameter& p, const ParamSpec& spec, FragmentWriter& writer,
                          Parts& parts) {
  auto fragment = ParamSchemaJSON(p, writer);
  if (!fragment) return Fail(fragment.error());
  if (spec.required) AddRequired(spec.argument, parts.required);
  parts.properties.insert_or_assign(spec.argument, parts.owned.emplace_back(std::move(*fragment)));
  return {};
}

// Path and query parameters keep their names as arguments (one of each
// with the same name share it); header and cookie ones take another when
// theirs is taken.
Result<void> AddParameters(const std::vector<Parameter>& path_item_params,
                           const OperationObject& op, FragmentWriter& writer, BuiltSchema& built,
                           Parts& parts) {
  auto declared = Declared(path_item_params, op);
  for (auto& [p, spec] : declared) {
    if (spec.in != ParamIn::kPath && spec.in != ParamIn::kQuery) continue;
    if (auto r = AddParameter(*p, spec, writer, parts); !r) return r;
  }
  for (auto& [p, spec] : declared) {
    if (spec.in == ParamIn::kPath || spec.in == ParamIn::kQuery) continue;
    if (parts.properties.contains(spec.name)) {
      spec.argument =
          FreeName((spec.in == ParamIn::kHeader ? "header_" : "cookie_") + spec.name, parts);
    }
    if (auto r = AddParameter(*p, spec, writer, parts); !r) return r;
  }
  for (auto& [p, spec] : declared) built.params.push_back(std::move(spec));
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

// A text or binary body: one string argument holding all of it, as it is
// sent or as base64 of its bytes.
void AddRawBody(const RequestBody& body, Parts& parts, BuiltSchema& built) {
  built.whole_body_argument = WholeBodyName(parts.properties.contains("body"));
  std::string schema = "{";
  if (body.format == BodyFormat::kBinary) schema += R"("contentEncoding":"base64",)";
  schema += R"("description":)";
  json::AppendQuoted(schema, body.format == BodyFormat::kBinary
                                 ? "the request body's bytes as base64, sent as " + body.media_type
                                 : "the request body, sent as it is as " + body.media_type);
  schema += R"(,"type":"string"})";
  parts.properties.insert_or_assign(built.whole_body_argument, parts.owned.emplace_back(schema));
  if (body.required) AddRequired(built.whole_body_argument, parts.required);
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
  // A property whose name a parameter's argument has is offered under
  // another name, so that both stay reachable.
  std::map<std::string, std::string, std::less<>> argument_of;
  for (const auto& [name, text] : (*flat)->properties) {
    std::string argument = name;
    if (parts.properties.contains(name)) {
      argument = FreeName("body_" + name, parts);
      built.renamed_fields.emplace(argument, name);
    }
    parts.properties.emplace(argument, *text);
    argument_of.emplace(name, std::move(argument));
  }
  for (const std::string& name : (*flat)->required) {
    auto it = argument_of.find(name);
    AddRequired(it == argument_of.end() ? name : it->second, parts.required);
  }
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
                                         const OperationObject& op, Definitions& defs) {
  BuiltSchema built;
  Parts parts;
  if (auto r = AddParameters(path_item_params, op, defs.writer(), built, parts); !r) {
    return Fail(r.error());
  }
  if (op.body.format == BodyFormat::kText || op.body.format == BodyFormat::kBinary) {
    AddRawBody(op.body, parts, built);
  } else if (op.json_body && IsNonObjectBody(*op.json_body, defs)) {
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
