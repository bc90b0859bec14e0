/*
 * Renders operation descriptions as text: a type label for each schema, a compact signature, the
 * full view with pretty-printed schema and example arguments, and the answer to an unknown name.
 * TypeLabel recurses through items and alternatives, Signature builds on it, and Full builds on
 * Signature and ExampleArgs.
 */
#include "metatools/describe.h"

#include <set>

#include "metatools/example_value.h"
#include "search/doc_text.h"
#include "specloader/tool_spec.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/value_text.h"

namespace korvel::metatools {

using catalog::Node;
using catalog::Operation;
using catalog::OperationIndex;
using catalog::SchemaRoot;

namespace bj = boost::json;

namespace {

// Joins the members' labels with "|", so a oneOf of string and integer reads string|integer.
std::string AlternativesLabel(const std::vector<std::unique_ptr<const Node>>& members) {
  std::vector<std::string> labels;
  labels.reserve(members.size());
  for (const auto& m : members) labels.push_back(TypeLabel(*m));
  return text::Join(labels, "|");
}

// " (alias A)" for an argument its native tool offers as A, else empty.
std::string AliasNote(const Operation& op, std::string_view name) {
  // The first alias entry with this name wins.
  for (const catalog::ArgumentAlias& a : op.argument_aliases) {
    if (a.name == name) return " (alias " + a.alias + ")";
  }
  return "";
}

}  // namespace

// Empty optionals are skipped, and an empty list gives "{}".
std::string EnumLabel(const std::vector<std::optional<bj::value>>& values) {
  std::vector<std::string> texts;
  for (const auto& v : values) {
    if (v) texts.push_back(ValueText(*v));
  }
  std::string label = "{";
  label += text::Join(texts, "|");
  label += '}';
  return label;
}

// Checks run in a fixed precedence: enum, then a reference under the definitions prefix, which
// yields the definition's name, then oneOf, then anyOf, then no type ("any"), then an array with
// items, which recurses and appends "[]", so an array of arrays of integers reads integer[][].
std::string TypeLabel(const Node& schema) {
  if (!schema.enum_values.empty()) return EnumLabel(schema.enum_values);
  if (schema.ref.starts_with(specloader::kDefinitionsPrefix)) {
    return schema.ref.substr(specloader::kDefinitionsPrefix.size());
  }
  if (!schema.one_of.empty()) return AlternativesLabel(schema.one_of);
  if (!schema.any_of.empty()) return AlternativesLabel(schema.any_of);
  if (schema.primary.empty()) return "any";
  if (schema.primary == "array" && schema.items != nullptr) return TypeLabel(*schema.items) + "[]";
  return schema.primary;
}

std::string ExampleArgs(const Operation& op) {
  const SchemaRoot& root = op.schema;
  bj::object example;
  for (const std::string& name : root.required) {
    // A name repeated in required is filled once.
    if (example.contains(name)) continue;
    auto prop = root.properties.find(name);
    // A required name with no property still gets a placeholder, made from a null schema.
    const Node* schema = prop == root.properties.end() ? nullptr : prop->second.get();
    example[name] = Placeholder(schema, root.defs, 0);
  }
  Result<std::string> written = korvel::json::Write(example);
  // If writing fails, the example is an empty object.
  return written ? *written : "{}";
}

std::string Signature(const Operation& op) {
  const specloader::ToolSpec& spec = op.spec;
  std::string out = spec.name + "  (" + spec.method + " " + spec.path + ")\n";
  if (std::string first = search::FirstLine(spec.description); !first.empty()) out += first + "\n";
  const SchemaRoot& root = op.schema;
  if (root.properties.empty()) return out + "Arguments: none\n";

  out += "Arguments:\n";
  // The views point into root.required, which outlives this function along with op.
  std::set<std::string_view> required(root.required.begin(), root.required.end());
  for (const auto& [name, schema] : root.properties) {
    out += "  " + name + AliasNote(op, name) + ": " + TypeLabel(*schema);
    if (required.contains(name)) out += " (required)";
    if (std::string doc = search::FirstLine(schema->description); !doc.empty())
      out += " \u2014 " + doc;
    out += "\n";
  }
  return out;
}

std::string Full(const Operation& op) {
  // An operation whose credentials differ from the rest of the API's says
  // which it needs (none, say, for a public one).
  std::string security;
  if (!op.spec.security.empty()) security = "Security: " + op.spec.security + "\n";
  return Signature(op) + security + "\nSchema:\n" +
         korvel::json::Pretty(op.spec.input_schema.Text()) + "\n\nExample arguments:\n" +
         korvel::json::Pretty(ExampleArgs(op)) + "\n";
}

std::string UnknownOp(const OperationIndex& index, std::string_view given, std::string_view tool) {
  // A name past any operation's length is repeated, and matched, only in part.
  std::string name = text::Clip(given);
  if (name.empty()) {
    return std::string(tool) +
           "/describeOperation need a \"name\". Use searchOperations to find one.";
  }
  std::string wanted = text::ToLower(name);
  std::vector<std::string> suggestions;
  for (const std::string& candidate : index.names) {
    // Candidates are taken in index.names order and the scan stops at kMaxSuggestions; a match is
    // a case-insensitive substring either way, so "user" suggests getUser and "getUsers2" suggests
    // getUsers.
    if (suggestions.size() == kMaxSuggestions) break;
    std::string lower = text::ToLower(candidate);
    if (lower.find(wanted) != std::string::npos || wanted.find(lower) != std::string::npos) {
      suggestions.push_back(candidate);
    }
  }
  std::string out = "Unknown operation " + text::Quote(name) + ". Use searchOperations to find it.";
  if (!suggestions.empty()) out += " Did you mean: " + text::Join(suggestions, ", ") + "?";
  return out;
}

}  // namespace korvel::metatools
