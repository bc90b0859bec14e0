// The set of tools a server offers, keyed by name in byte order. Each tool's
// tools/list entry is rendered once, when the tool is registered, so listing
// is a concatenation and a handler can be looked up without copying it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool.h"

namespace korvel::mcp {

class ToolRegistry {
 public:
  // Makes the set exactly tools (a later tool wins over an earlier one of the
  // same name).
  void Set(std::vector<ServerTool> tools);
  // Registers tools, replacing registered tools of the same names.
  void Add(std::vector<ServerTool> tools);
  // Removes the named tools; returns how many were registered.
  size_t Delete(const std::vector<std::string>& names);

  // The registered tool of that name, or null. The tool stays valid for as
  // long as the caller holds it, even if it is replaced or deleted.
  std::shared_ptr<const ServerTool> Find(std::string_view name) const;

  // The tools/list result {"tools":[...]} with every tool whose name sorts
  // after `after` in byte order ("" lists all), each with the members that
  // fields names; with stable_list, without the tools that change the list.
  std::string ListResult(std::string_view after, ToolFields fields = ToolFields::kBare,
                         bool stable_list = false) const;

 private:
  struct Entry {
    std::shared_ptr<const ServerTool> tool;
    std::string json[3];  // the tool's tools/list entry, indexed by ToolFields
  };
  static Entry MakeEntry(ServerTool tool);

  mutable std::mutex mu_;
  // std::string compares as unsigned bytes, which is the listing order.
  std::map<std::string, Entry, std::less<>> tools_;
};

}  // namespace korvel::mcp
