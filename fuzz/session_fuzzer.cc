// Feeds the input, as the lines a client writes, to a protocol session over
// the stdio transport, with tools that echo, fail, throw and change the tool
// list while the session runs. Every line the session writes must be one
// JSON-RPC object.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "mcp/server.h"
#include "util/json_text.h"
#include "util/log.h"

namespace korvel::mcp {
namespace {

using Answer = std::expected<ToolResult, std::string>;

ServerTool MakeTool(std::string name, ToolHandler handler) {
  return {{std::move(name), "a tool", R"({"type":"object","properties":{"name":{}}})"},
          std::move(handler)};
}

// The "name" argument when it is a string, else "".
std::string NameArgument(const CallRequest& req) {
  const auto* args = req.arguments.if_object();
  const auto* name = args ? args->if_contains("name") : nullptr;
  return name && name->is_string() ? std::string(name->get_string()) : "";
}

Answer Echo(const Context&, const CallRequest& req) {
  return ToolResult::Text(json::Write(req.arguments).value_or("unwritable"));
}

std::vector<ServerTool> FakeTools(Server& server) {
  return {
      MakeTool("echo", Echo),
      MakeTool("fails",
               [](const Context&, const CallRequest&) -> Answer {
                 return ToolResult::Error("it went wrong");
               }),
      MakeTool("errs",
               [](const Context&, const CallRequest&) -> Answer {
                 return std::unexpected("upstream exploded");
               }),
      MakeTool("throws",
               [](const Context&, const CallRequest&) -> Answer {
                 throw std::runtime_error("handler threw");
               }),
      MakeTool("add",
               [&server](const Context&, const CallRequest& req) -> Answer {
                 server.AddTools({MakeTool(NameArgument(req), Echo)});
                 return ToolResult::Text("added");
               }),
      MakeTool("remove",
               [&server](const Context&, const CallRequest& req) -> Answer {
                 server.DeleteTools({NameArgument(req)});
                 return ToolResult::Text("removed");
               }),
  };
}

// Aborts unless every line of out is a JSON object with "jsonrpc":"2.0".
void CheckAnswers(const std::string& out) {
  if (!out.empty() && out.back() != '\n') std::abort();
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto answer = json::Parse(line);
    if (!answer || !answer->is_object()) std::abort();
    const auto* version = answer->get_object().if_contains("jsonrpc");
    if (!version || !version->is_string() || version->get_string() != "2.0") std::abort();
  }
}

}  // namespace
}  // namespace korvel::mcp

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel::mcp;
  static const bool kQuiet = (korvel::SetLogSink([](std::string_view) {}), true);
  (void)kQuiet;
  // One worker: every input starts the session's threads anew, and each
  // thread more costs runs.
  Server server("korvel-mcp", "0.1.0", {.workers = 1});
  server.SetTools(FakeTools(server));
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  if (!server.Serve(in, out)) std::abort();
  CheckAnswers(out.str());
  return 0;
}
