/*
 * Holds the tools a server offers in a name-keyed map. Each tool's tools/list entry is rendered up
 * front in all three ToolFields forms. Set, Add and Delete change the map under mu_, but Set and
 * Add build their entries before taking the lock. Find hands out shared pointers, so a caller
 * keeps its tool even after a replace. ListResult joins the stored texts for one field set,
 * starting after a cursor name.
 */
#include "mcp/tool_registry.h"

#include "util/json_text.h"
#include "util/log.h"

namespace korvel::mcp {
namespace {

// Every MCP tool needs an object schema; this one stands in for a tool
// registered without one (or with text that is not JSON, which would
// otherwise corrupt the whole tools/list line).
constexpr std::string_view kEmptySchema = R"({"type":"object"})";

std::string CompactSchema(const Tool& tool) {
  if (tool.input_schema.empty()) return std::string(kEmptySchema);
  // A schema that is not JSON is logged and listed as the empty object schema, so one bad tool
  // cannot spoil the whole list.
  if (auto compact = json::Compact(tool.input_schema)) return std::move(*compact);
  Log("tool " + tool.name + ": input schema is not valid JSON; listed as " +
      std::string(kEmptySchema));
  return std::string(kEmptySchema);
}

// The annotations object, members in byte order; the title is one of them
// when it has no member of its own.
std::string Annotations(const Tool& tool, ToolFields fields) {
  // kBare always gives the empty object, whatever hints are set.
  if (fields == ToolFields::kBare) return "{}";
  std::string out = "{";
  auto hint = [&](std::string_view key, const std::optional<bool>& value) {
    if (!value) return;
    // out.size() > 1 means something already follows the "{", so a comma is needed. For
    // read_only=true and title "X" at kAnnotated, the result is {"readOnlyHint":true,"title":"X"}.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += *value ? "\":true" : "\":false";
  };
  const ToolAnnotations& a = tool.annotations;
  hint("destructiveHint", a.destructive);
  hint("idempotentHint", a.idempotent);
  hint("openWorldHint", a.open_world);
  hint("readOnlyHint", a.read_only);
  if (fields == ToolFields::kAnnotated && !tool.title.empty()) {
    if (out.size() > 1) out += ',';
    out += R"("title":)";
    json::AppendQuoted(out, tool.title, /*escape_html=*/false);
  }
  out += '}';
  return out;
}

// Members in byte order, the order clients of this server have always seen.
std::string EntryJson(const Tool& tool, std::string_view schema, ToolFields fields) {
  std::string json = R"({"annotations":)" + Annotations(tool, fields) + ",";
  if (!tool.description.empty()) {
    json += R"("description":)";
    json::AppendQuoted(json, tool.description, /*escape_html=*/false);
    json += ',';
  }
  json += R"("inputSchema":)";
  json += schema;
  json += R"(,"name":)";
  json::AppendQuoted(json, tool.name, /*escape_html=*/false);
  // The title is a member of its own only at kTitled. At kAnnotated it goes inside the annotations
  // instead, so it never appears twice.
  if (fields == ToolFields::kTitled && !tool.title.empty()) {
    json += R"(,"title":)";
    json::AppendQuoted(json, tool.title, /*escape_html=*/false);
  }
  json += '}';
  return json;
}

}  // namespace

ToolRegistry::Entry ToolRegistry::MakeEntry(ServerTool tool) {
  const std::string schema = CompactSchema(tool.tool);
  Entry entry;
  // The index of each rendered text is the enum's value, 0 to 2, which matches the three slots of
  // Entry::json.
  for (ToolFields fields : {ToolFields::kBare, ToolFields::kAnnotated, ToolFields::kTitled}) {
    entry.json[static_cast<int>(fields)] = EntryJson(tool.tool, schema, fields);
  }
  entry.tool = std::make_shared<const ServerTool>(std::move(tool));
  return entry;
}

void ToolRegistry::Set(std::vector<ServerTool> tools) {
  std::map<std::string, Entry, std::less<>> fresh;
  for (ServerTool& t : tools) {
    std::string name = t.tool.name;
    fresh.insert_or_assign(std::move(name), MakeEntry(std::move(t)));
  }
  std::lock_guard<std::mutex> lock(mu_);
  // lock is declared after fresh, so it is released before fresh, which now holds the old entries,
  // is destroyed. The old tools are therefore freed outside the lock.
  tools_.swap(fresh);
}

void ToolRegistry::Add(std::vector<ServerTool> tools) {
  std::vector<std::pair<std::string, Entry>> entries;
  entries.reserve(tools.size());
  for (ServerTool& t : tools) {
    std::string name = t.tool.name;
    entries.emplace_back(std::move(name), MakeEntry(std::move(t)));
  }
  std::lock_guard<std::mutex> lock(mu_);
  // If a name repeats within one call, the later tool replaces the earlier one.
  for (auto& [name, entry] : entries) tools_.insert_or_assign(std::move(name), std::move(entry));
}

size_t ToolRegistry::Delete(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mu_);
  size_t removed = 0;
  for (const std::string& name : names) removed += tools_.erase(name);
  return removed;
}

std::shared_ptr<const ServerTool> ToolRegistry::Find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = tools_.find(name);
  return it == tools_.end() ? nullptr : it->second.tool;
}

std::string ToolRegistry::ListResult(std::string_view after, ToolFields fields,
                                     bool stable_list) const {
  std::string out = R"({"tools":[)";
  std::lock_guard<std::mutex> lock(mu_);
  // upper_bound skips the after name itself, so a caller can pass the last name of the previous
  // page to continue from there.
  auto it = after.empty() ? tools_.begin() : tools_.upper_bound(after);
  for (bool first = true; it != tools_.end(); ++it) {
    // Tools that change the list are skipped without affecting the comma logic, because first
    // stays true until an entry is actually written.
    if (stable_list && it->second.tool->changes_tool_list) continue;
    if (!first) out += ',';
    first = false;
    out += it->second.json[static_cast<int>(fields)];
  }
  out += "]}";
  return out;
}

}  // namespace korvel::mcp
