#include <utility>

#include "specloader/definitions.h"
#include "specloader/document.h"
#include "specloader/naming.h"
#include "specloader/reader.h"
#include "specloader/schema.h"
#include "specloader/specloader.h"

namespace korvel::specloader {
namespace {

Result<ToolSpec> BuildSpec(const PathItem& item, const Operation& op, size_t method,
                           const std::string& path, const Document& doc, Definitions& defs) {
  const char* name = kMethods[method];
  auto built = buildToolInputSchema(item.Parameters, op, doc.Parameters, defs);
  if (!built) return Fail(built.error().Wrap(std::string("build schema for ") + name + " " + path));
  ToolSpec spec;
  spec.Name = toolName(op, name, path);
  spec.Method = name;
  spec.Path = path;
  spec.PathParams = std::move(built->PathParams);
  spec.QueryParams = std::move(built->QueryParams);
  spec.Tags = op.Tags;
  spec.Description = combineDocs(op.Summary, op.Description);
  spec.InputSchema = std::move(built->InputSchema);
  return spec;
}

}  // namespace

Result<std::vector<ToolSpec>> Parse(std::string_view bytes) {
  auto tree = ReadDocument(bytes);
  if (!tree) return Fail(tree.error());
  auto doc = DecodeDocument(tree->root);
  if (!doc) return Fail(doc.error().Wrap("decode spec"));
  Definitions defs;
  for (const auto& [name, schema] : doc->Schemas) defs.Add(name, schema);
  std::vector<ToolSpec> specs;
  for (const auto& [path, item] : doc->Paths) {
    for (size_t m = 0; m < kMethodCount; ++m) {
      if (!item.Ops[m]) continue;
      auto spec = BuildSpec(item, *item.Ops[m], m, path, *doc, defs);
      if (!spec) return Fail(spec.error());
      specs.push_back(std::move(*spec));
    }
  }
  return specs;
}

}  // namespace korvel::specloader
