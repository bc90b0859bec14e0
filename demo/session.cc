// korvel-demo-session: a scripted agent session through korvel-mcp for a
// newcomer to watch. It starts korvel-mcp (the path in argv[1]) with this
// process's environment, so KORVEL_API_URL applies, and walks what an agent
// does: list the tools, search, describe, call, and fail twice to show how
// the help grows. Each request and each answer's text is printed. Exits with
// status 1 when a step gets no answer within 15 seconds or not the expected
// one, so it doubles as an end-to-end check.
#include <signal.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "mcp_client.h"
#include "util/json_text.h"
#include "version.h"

namespace {

namespace bj = boost::json;
using korvel::Result;
using korvel::demo::McpClient;

constexpr std::chrono::seconds kStepTimeout{15};

// One tools/call of the script and what its answer must hold.
struct ToolStep {
  std::string note;  // what the agent is after, printed above the request
  std::string tool;
  bj::object args;
  bool want_error = false;
  std::vector<std::string> want;  // texts the answer must contain
};

std::string Compact(const bj::value& v) {
  return korvel::json::Write(v, {.sort_keys = false, .escape_html = false}).value_or("?");
}

void Header(const std::string& note, const std::string& title) {
  std::cout << "\n# " << note << "\n── " << title << " ──\n";
}

// A step that went wrong; main reports it and exits with status 1 after the
// client has stopped korvel-mcp.
struct StepFailed {
  std::string message;
};

[[noreturn]] void Die(const std::string& message) { throw StepFailed{message}; }

// The text of the first content item of a tool result; false when there is
// none.
bool TextOf(const bj::object* result, std::string& text) {
  const bj::value* content = result ? result->if_contains("content") : nullptr;
  if (!content || !content->is_array() || content->get_array().empty()) return false;
  const bj::object* item = content->get_array()[0].if_object();
  const bj::value* t = item ? item->if_contains("text") : nullptr;
  if (!t || !t->is_string()) return false;
  text = t->get_string();
  return true;
}

// Runs one tools/call, prints its answer and returns its text.
std::string CallTool(McpClient& client, const ToolStep& step) {
  Header(step.note, step.tool + " " + Compact(step.args));
  auto result =
      client.Call("tools/call", {{"name", step.tool}, {"arguments", step.args}}, kStepTimeout);
  if (!result) Die(result.error().message());
  const bj::object* obj = result->if_object();
  std::string text;
  if (!TextOf(obj, text)) Die(step.tool + ": an answer without text: " + Compact(*result));
  const bj::value* flag = obj->if_contains("isError");
  bool is_error = flag && flag->is_bool() && flag->get_bool();
  std::cout << text << (text.ends_with('\n') ? "" : "\n") << (is_error ? "(error result)\n" : "");
  if (is_error != step.want_error) {
    Die(step.tool + ": expected " + (step.want_error ? "an error" : "a success") + " result");
  }
  for (const std::string& want : step.want) {
    if (text.find(want) == std::string::npos)
      Die(step.tool + ": the answer lacks \"" + want + "\"");
  }
  return text;
}

void Initialize(McpClient& client) {
  Header("the client introduces itself", "initialize");
  bj::object params{
      {"protocolVersion", "2025-06-18"},
      {"capabilities", bj::object()},
      {"clientInfo", {{"name", "korvel-demo-session"}, {"version", korvel::kVersion}}}};
  auto result = client.Call("initialize", std::move(params), kStepTimeout);
  if (!result) Die(result.error().message());
  const bj::value* info =
      result->is_object() ? result->get_object().if_contains("serverInfo") : nullptr;
  if (!info || !info->is_object() || info->get_object().if_contains("name") == nullptr) {
    Die("initialize: no serverInfo in " + Compact(*result));
  }
  std::cout << "server " << Compact(*info) << "\n";
  if (auto sent = client.Notify("notifications/initialized"); !sent) Die(sent.error().message());
}

void ListTools(McpClient& client) {
  Header("which tools does the server offer?", "tools/list");
  auto result = client.Call("tools/list", {}, kStepTimeout);
  if (!result) Die(result.error().message());
  std::string names;
  const bj::value* tools =
      result->is_object() ? result->get_object().if_contains("tools") : nullptr;
  for (const bj::value& tool : tools && tools->is_array() ? tools->get_array() : bj::array()) {
    const bj::value* name = tool.is_object() ? tool.get_object().if_contains("name") : nullptr;
    if (!name || !name->is_string()) continue;
    names += (names.empty() ? "" : ", ") + std::string(name->get_string());
  }
  std::cout << names << "\n";
  for (const char* want : {"searchOperations", "describeOperation", "callOperation"}) {
    if (names.find(want) == std::string::npos) Die("tools/list: no " + std::string(want));
  }
}

std::string ApiURL() {
  const char* url = std::getenv("KORVEL_API_URL");
  return url && *url ? url : "http://127.0.0.1:8788";
}

// The steps that need the demo bookshop behind korvel-mcp.
std::vector<ToolStep> BookshopSteps() {
  return {
      {"narrow down to one category",
       "searchOperations",
       {{"category", "books"}},
       false,
       {"operation(s):", "listBooks — GET /books", "createBook — POST /books"}},
      {"what does createBook take?",
       "describeOperation",
       {{"name", "createBook"}},
       false,
       {"createBook  (POST /books)", "title: string (required)"}},
      {"run an operation; the \"2\" is coerced to the integer the schema asks for",
       "callOperation",
       {{"name", "listBooks"}, {"arguments", {{"genre", "fiction"}, {"limit", "2"}}}},
       false,
       {"\"genre\": \"fiction\""}},
      {"a call that fails: the API's error comes back with a hint",
       "callOperation",
       {{"name", "getBook"}, {"arguments", {{"bookId", 999}}}},
       true,
       {"[NOT_FOUND] No book with id 999.", "Hint: call describeOperation(\"getBook\")"}},
      {"failing again: now the argument list comes with the error",
       "callOperation",
       {{"name", "getBook"}, {"arguments", {{"bookId", "abc"}}}},
       true,
       {"[INVALID_ID]", "--- arguments ---", "bookId: integer (required)"}},
  };
}

void RunScript(McpClient& client) {
  Initialize(client);
  ListTools(client);
  std::string overview =
      CallTool(client, {"what does the API offer?", "searchOperations", {}, false, {}});
  if (overview.find("not reachable") != std::string::npos) {
    Die("korvel-mcp reached no API at " + ApiURL() + "; start build/korvel-demo-api first");
  }
  if (overview.find("  books (") == std::string::npos) {
    std::cout << "\nThe API at " << ApiURL()
              << " is not the demo bookshop; the rest of the script needs it. Stopping here.\n";
    return;
  }
  for (const ToolStep& step : BookshopSteps()) CallTool(client, step);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: korvel-demo-session PATH-TO-korvel-mcp\n";
    return 2;
  }
  // A korvel-mcp that dies must fail a write, not kill this process.
  signal(SIGPIPE, SIG_IGN);
  try {
    McpClient client;
    if (auto started = client.Start(argv[1]); !started) Die(started.error().message());
    RunScript(client);
    auto status = client.Finish(kStepTimeout);
    if (!status) Die(status.error().message());
    if (*status != 0) Die("korvel-mcp exited with status " + std::to_string(*status));
  } catch (const StepFailed& failed) {
    std::cout.flush();
    std::cerr << "korvel-demo-session: " << failed.message << "\n";
    return 1;
  }
  std::cout << "\n── done: korvel-mcp answered every step and exited cleanly ──\n";
  return 0;
}
