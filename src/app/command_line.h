// The command line of korvel-mcp: no argument serves standard input and
// output; --http HOST:PORT serves Streamable HTTP instead; `check [--json]`
// reports on the API description; --help and --version print and exit.
// Everything else is configured in the environment.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvel::app {

struct CommandLine {
  enum class Mode { kStdio, kHttp, kCheck, kHelp, kVersion };
  Mode mode = Mode::kStdio;
  std::string http_address;  // HOST:PORT, for kHttp
  bool json = false;         // kCheck reports in JSON
};

// Reads args (without the program name). Fails with a one-line reason
// ("unknown option \"-x\"", "--http needs HOST:PORT") for anything else.
// "check" comes first and takes only --json (and --help).
std::expected<CommandLine, std::string> ParseCommandLine(std::span<const std::string_view> args);

// The usage text for --help.
std::string_view Usage();

// The usage lines alone, printed after the reason for a bad command line.
std::string_view UsageLines();

}  // namespace korvel::app
