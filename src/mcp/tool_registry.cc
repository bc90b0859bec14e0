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
  if (auto compact = json::Compact(tool.input_schema)) return std::move(*compact);
  Log("tool " + tool.name + ": input schema is not valid JSON; listed as " +
      std::string(kEmptySchema));
  return std::string(kEmptySchema);
}

}  // namespace

ToolRegistry::Entry ToolRegistry::MakeEntry(ServerTool tool) {
  // Members in the order clients of this server have always seen them.
  std::string json = R"({"annotations":{},)";
  if (!tool.tool.description.empty()) {
    json += R"("description":)";
    json::AppendQuoted(json, tool.tool.description, /*escape_html=*/false);
    json += ',';
  }
  json += R"("inputSchema":)";
  json += CompactSchema(tool.tool);
  json += R"(,"name":)";
  json::AppendQuoted(json, tool.tool.name, /*escape_html=*/false);
  json += '}';
  return {std::make_shared<const ServerTool>(std::move(tool)), std::move(json)};
}

void ToolRegistry::Set(std::vector<ServerTool> tools) {
  std::map<std::string, Entry, std::less<>> fresh;
  for (ServerTool& t : tools) {
    std::string name = t.tool.name;
    fresh.insert_or_assign(std::move(name), MakeEntry(std::move(t)));
  }
  std::lock_guard<std::mutex> lock(mu_);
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

std::string ToolRegistry::ListResult(std::string_view after) const {
  std::string out = R"({"tools":[)";
  std::lock_guard<std::mutex> lock(mu_);
  auto it = after.empty() ? tools_.begin() : tools_.upper_bound(after);
  for (bool first = true; it != tools_.end(); ++it, first = false) {
    if (!first) out += ',';
    out += it->second.json;
  }
  out += "]}";
  return out;
}

}  // namespace korvel::mcp
