/*
 * Takes a description from bytes to tool specs. ReadDocument gives a tree, which is converted when
 * it is Swagger, has its parameter references inlined and its schemas mended, and is then decoded
 * into a Document. Every operation's spec is built against one Definitions table that holds the
 * document's schemas and the mend's extra definitions. Security is then read from the tree and
 * noted on each spec whose operation states its own.
 */
#include "specloader/parse.h"

#include <cctype>
#include <map>
#include <utility>

#include "specloader/body_choice.h"
#include "specloader/definitions.h"
#include "specloader/document.h"
#include "specloader/input_schema.h"
#include "specloader/naming.h"
#include "specloader/pointer.h"
#include "specloader/reader.h"
#include "specloader/schema_mend.h"
#include "specloader/servers.h"
#include "specloader/swagger2.h"

namespace korvel::specloader {
namespace {

Result<ToolSpec> BuildSpec(const PathItem& item, const OperationObject& op, size_t method,
                           const std::string& path, const Document& doc, Definitions& defs) {
  const char* name = kMethods[method];
  auto built = BuildToolInputSchema(item.parameters, op, defs);
  // The error names the method and path it failed for; ParseDescription turns such a failure into
  // a skip slip instead of failing the whole description.
  if (!built) return Fail(built.error().Wrap(std::string("build schema for ") + name + " " + path));
  ToolSpec spec;
  spec.name = ToolName(op, name, path);
  spec.method = name;
  spec.path = path;
  spec.params = std::move(built->params);
  spec.tags = op.tags;
  spec.description = CombineDocs(op.summary, op.description);
  spec.summary = op.summary;
  spec.hints = op.hints;
  spec.input_schema = std::move(built->input_schema);
  // The body choice is copied from the operation first, then the builder's whole-body argument and
  // renamed fields replace those two parts of it.
  spec.body = op.body;
  spec.body.whole_argument = std::move(built->whole_body_argument);
  spec.body.renamed = std::move(built->renamed_fields);
  return spec;
}

std::string Upper(std::string s) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Notes on each spec the security its operation states when that differs
// from the document's default.
void NoteSecurity(const boost::json::value& root, const SecurityRequirement& default_requirement,
                  std::vector<ToolSpec>& specs) {
  // Reads the raw tree rather than the decoded Document, so the "security" member is taken as the
  // document wrote it.
  const boost::json::object* doc = root.if_object();
  const boost::json::value* paths = doc ? doc->if_contains("paths") : nullptr;
  if (!paths || !paths->is_object()) return;
  std::map<std::pair<std::string, std::string>, std::string> notes;
  for (const auto& path : paths->get_object()) {
    const boost::json::object* item = path.value().if_object();
    if (!item) continue;
    for (const auto& op : *item) {
      auto stated = OperationSecurity(op.value());
      // An operation that states no security, or states the default requirement, gets no note.
      if (!stated || *stated == default_requirement) continue;
      const boost::json::value& given = op.value().as_object().at("security");
      // Keyed by upper-cased method and path so that the key can be compared with spec.method and
      // spec.path; every key of a path item is tried, but only keys that match a spec lead to a
      // note.
      notes[{Upper(std::string(op.key())), std::string(path.key())}] = RequirementText(given);
    }
  }
  if (notes.empty()) return;
  for (ToolSpec& spec : specs) {
    auto it = notes.find({spec.method, spec.path});
    if (it != notes.end()) spec.security = it->second;
  }
}

// The version the document states, with the name of its format.
std::string StatedVersion(const boost::json::value& root) {
  const boost::json::object* doc = root.if_object();
  if (!doc) return "";
  // "openapi" is tried before "swagger", and a non-string value falls through to the next key:
  // "openapi": 3 with "swagger": "2.0" gives "Swagger 2.0".
  for (auto [key, name] : {std::pair{"openapi", "OpenAPI "}, std::pair{"swagger", "Swagger "}}) {
    const boost::json::value* v = doc->if_contains(key);
    if (v && v->is_string()) return name + std::string(v->get_string());
  }
  return "";
}

}  // namespace

// Parse keeps only the specs of ParseDescription's result.
Result<std::vector<ToolSpec>> Parse(std::string_view bytes) {
  auto description = ParseDescription(bytes);
  if (!description) return Fail(description.error());
  return std::move(description->specs);
}

Result<Description> ParseDescription(std::string_view bytes) {
  auto tree = ReadDocument(bytes);
  if (!tree) return Fail(tree.error());
  // The version is taken from the tree as read, before the Swagger conversion step.
  std::string version = StatedVersion(tree->root);
  if (IsSwagger(tree->root)) {
    if (auto r = ConvertSwagger2(tree->root); !r) return Fail(r.error().Wrap("decode spec"));
  }
  // Inlining runs after conversion and before mending and decoding, so both of those see
  // parameters and request bodies that were references as the objects they name.
  InlineParameterReferences(tree->root);
  MendNotes mends;
  // MendSchemas records its changes in mends and returns the definitions it created, which are
  // added to defs below.
  std::vector<ExtraDefinition> extras = MendSchemas(tree->root, &mends);
  // The reader's slips become the list that skipped operations are appended to below.
  Slips slips = std::move(tree->slips);
  auto doc = DecodeDocument(tree->root, slips);
  if (!doc) return Fail(doc.error().Wrap("decode spec"));
  ChooseBodies(*doc);
  Definitions defs;
  for (const auto& [name, schema] : doc->schemas) defs.Add(name, schema);
  for (ExtraDefinition& extra : extras) defs.Add(std::move(extra.name), extra.schema);
  std::vector<ToolSpec> specs;
  for (const auto& [path, item] : doc->paths) {
    // Methods go in index order within each path, which gives the spec order that Parse documents.
    for (size_t m = 0; m < kMethodCount; ++m) {
      if (!item.ops[m]) continue;
      auto spec = BuildSpec(item, *item.ops[m], m, path, *doc, defs);
      if (!spec) {
        // The skipped operation is located by its path and method key.
        std::string_view place[] = {"paths", path, kMethodKeys[m]};
        slips.push_back(SlipLine(SlipAction::kSkipped, place, spec.error().message()));
        continue;
      }
      specs.push_back(std::move(*spec));
    }
  }
  Security security = ReadSecurity(tree->root);
  // NoteSecurity needs the default requirement from ReadSecurity to tell which operations state a
  // different one.
  NoteSecurity(tree->root, security.default_requirement, specs);
  // tree->yaml is copied, while the specs, slips, version and mends are moved into the result.
  return Description{std::move(specs), FirstServerURL(tree->root), std::move(security),
                     std::move(slips), std::move(version),         tree->yaml,
                     std::move(mends)};
}

}  // namespace korvel::specloader
