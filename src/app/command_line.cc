#include "app/command_line.h"

namespace korvel::app {

std::string_view UsageLines() {
  return "usage: korvel-mcp [--http HOST:PORT] [--help] [--version]\n"
         "       korvel-mcp check [--json]\n";
}

std::string_view Usage() {
  return "usage: korvel-mcp [--http HOST:PORT]\n"
         "       korvel-mcp check [--json]\n"
         "\n"
         "Serves the operations of an HTTP API to an MCP client: over standard\n"
         "input and output, or with --http over Streamable HTTP at /mcp.\n"
         "check reads the API description as the server would, sends nothing\n"
         "to the API, and prints what it found; exit status 0 when operations\n"
         "load, 1 when none do.\n"
         "Settings come from KORVEL_* environment variables (see the README).\n"
         "\n"
         "  --http HOST:PORT  serve Streamable HTTP on HOST:PORT\n"
         "  check             report on the API description and exit\n"
         "  --json            (after check) report in JSON\n"
         "  --help            print this help and exit\n"
         "  --version         print the version and exit\n";
}

std::expected<CommandLine, std::string> ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine cl;
  if (!args.empty() && args.front() == "check") {
    cl.mode = CommandLine::Mode::kCheck;
    for (std::string_view arg : args.subspan(1)) {
      if (arg == "--help" || arg == "-h") {
        cl.mode = CommandLine::Mode::kHelp;
        return cl;
      }
      if (arg != "--json") {
        return std::unexpected("unknown option \"" + std::string(arg) + "\" for check");
      }
      cl.json = true;
    }
    return cl;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      cl.mode = CommandLine::Mode::kHelp;
      return cl;
    }
    if (arg == "--version") {
      cl.mode = CommandLine::Mode::kVersion;
      return cl;
    }
    if (arg.starts_with("--http=")) {
      cl.mode = CommandLine::Mode::kHttp;
      cl.http_address = std::string(arg.substr(7));
    } else if (arg == "--http") {
      if (i + 1 == args.size()) return std::unexpected("--http needs HOST:PORT");
      cl.mode = CommandLine::Mode::kHttp;
      cl.http_address = std::string(args[++i]);
    } else {
      return std::unexpected("unknown option \"" + std::string(arg) + "\"");
    }
  }
  return cl;
}

}  // namespace korvel::app
