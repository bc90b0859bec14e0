#include "app/command_line.h"

namespace korvel::app {

std::string_view Usage() {
  return "usage: korvel-mcp [--http HOST:PORT]\n"
         "\n"
         "Serves the operations of an HTTP API to an MCP client: over standard\n"
         "input and output, or with --http over Streamable HTTP at /mcp.\n"
         "Settings come from KORVEL_* environment variables (see the README).\n"
         "\n"
         "  --http HOST:PORT  serve Streamable HTTP on HOST:PORT\n"
         "  --help            print this help and exit\n"
         "  --version         print the version and exit\n";
}

std::expected<CommandLine, std::string> ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine cl;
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
