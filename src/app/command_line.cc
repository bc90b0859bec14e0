/*
 * Parses the command line and builds the help text. ParseCommandLine treats a leading "check" as
 * its own grammar and accepts only --json and --help after it. Otherwise it scans for --help,
 * --version and --http, and the first help or version flag ends the scan at once. Usage builds the
 * full text once, from a fixed intro and the kSettings table aligned to the longest setting name,
 * and keeps it for the life of the process. UsageLines is the short form printed after a parse
 * error.
 */
#include "app/command_line.h"

#include <algorithm>

namespace korvel::app {

// These two lines differ from BuildUsage's opening lines, which leave --help and --version to the
// option list that follows them.
std::string_view UsageLines() {
  return "usage: korvel-mcp [--http HOST:PORT] [--help] [--version]\n"
         "       korvel-mcp check [--json]\n";
}

namespace {

// One line per setting, under headings (rows without a meaning). Every
// KORVEL_* the configuration reads belongs here and in the README's table.
struct SettingLine {
  std::string_view name;
  // An empty meaning marks a heading row. BuildUsage prints such a row as a title and leaves it
  // out of the width.
  std::string_view meaning;
};

// The help text follows this order, so each heading must come before the settings printed under
// it.
constexpr SettingLine kSettings[] = {
    {"The API and its description", ""},
    {"KORVEL_API_URL", "base URL of the API (default http://127.0.0.1:8788)"},
    {"KORVEL_SPEC_URL",
     "URL, file: URL or path of the description (default API URL + /openapi.json)"},
    {"KORVEL_SPEC_HEADERS", "header lines (Name: value) for fetching the description (secret)"},
    {"KORVEL_FETCH_TIMEOUT", "seconds one fetch of the description may take (default 5)"},
    {"KORVEL_MAX_DESCRIPTION_BYTES", "largest description read (default 67108864)"},
    {"Credentials for the API", ""},
    {"KORVEL_API_TOKEN", "sent as Authorization: Bearer <token> (secret)"},
    {"KORVEL_API_HEADERS", "header lines (Name: value) sent with every operation request (secret)"},
    {"KORVEL_API_KEY", "an API key, placed as the description's apiKey scheme says (secret)"},
    {"KORVEL_API_KEY_SCHEME", "the apiKey scheme KORVEL_API_KEY is for, when there are several"},
    {"KORVEL_API_QUERY", "query lines (name=value) added to every operation request (secret)"},
    {"KORVEL_OAUTH_TOKEN_URL", "OAuth 2.0 token endpoint (default the description's)"},
    {"KORVEL_OAUTH_CLIENT_ID", "OAuth 2.0 client id for the client-credentials grant"},
    {"KORVEL_OAUTH_CLIENT_SECRET", "OAuth 2.0 client secret (secret)"},
    {"KORVEL_OAUTH_SCOPES", "OAuth 2.0 scopes asked for, space-separated"},
    {"KORVEL_OAUTH_AUDIENCE", "audience sent with the token request"},
    {"KORVEL_OAUTH_CLIENT_AUTH", "basic or body: how the client authenticates (default basic)"},
    {"What agents see and may do", ""},
    {"KORVEL_TOOLS", "categories and operations listed as native tools, comma-separated"},
    {"KORVEL_CATEGORIES", "auto, tags or paths: where categories come from (default auto)"},
    {"KORVEL_INCLUDE", "rules of the operations offered (tag:, method:, path:, name:)"},
    {"KORVEL_EXCLUDE", "rules of the operations not offered"},
    {"KORVEL_READ_ONLY", "1 offers only GET and HEAD operations (default 0)"},
    {"KORVEL_CALL_TOOLS", "single or split (readOperation and writeOperation; default single)"},
    {"KORVEL_CONFIRM", "none, destructive or writes: calls the person confirms (default none)"},
    {"KORVEL_SCHEMA_REFS", "keep or inline: $ref in native tools' schemas (default keep)"},
    {"Calls", ""},
    {"KORVEL_CALL_TIMEOUT", "seconds an operation call may take (default 600)"},
    {"KORVEL_RETRIES", "times a 429 or 503 to an idempotent call is retried, 0 to 10 (default 2)"},
    {"KORVEL_CALL_LOG", "calls, writes or off: which calls are logged (default calls)"},
    {"KORVEL_MAX_RESPONSE_BYTES", "most bytes of a response body read (default 16777216)"},
    {"KORVEL_MAX_RESULT_BYTES", "most bytes of text in a call's result (default 60000)"},
    {"KORVEL_MAX_LINE_BYTES", "longest JSON-RPC line read from standard input (default 16777216)"},
    {"With --http", ""},
    {"KORVEL_HTTP_TOKEN", "bearer token every request must carry (secret)"},
    {"KORVEL_HTTP_FORWARD_HEADERS", "lines Inbound-Name: Upstream-Name forwarded with tool calls"},
    {"KORVEL_HTTP_ORIGINS", "browser origins allowed besides loopback ones, comma-separated"},
    {"KORVEL_HTTP_SESSION_IDLE", "seconds after which an idle session ends (default 1800)"},
    {"KORVEL_HTTP_MAX_SESSIONS", "sessions open at once (default 1000)"},
    {"KORVEL_HTTP_MAX_CONNECTIONS", "connections open at once (default 2000)"},
    {"KORVEL_HTTP_FIRST_REQUEST_TIMEOUT",
     "seconds to the head of a connection's first request (default 10)"},
    {"KORVEL_HTTP_BODY_TIMEOUT", "seconds for a request's body once its head came (default 10)"},
    {"KORVEL_HTTP_REPLAY_ANSWERS",
     "answers a session keeps for a reconnecting client (default 16)"},
    {"KORVEL_HTTP_REPLAY_SESSION_MB", "MB of answers one session keeps for replay (default 4)"},
    {"KORVEL_HTTP_REPLAY_TOTAL_MB", "MB of answers all sessions keep for replay (default 128)"},
    {"KORVEL_HTTP_DRAIN_SECONDS", "seconds running calls may go on after SIGTERM (default 10)"},
    {"Signing in over --http", ""},
    {"KORVEL_HTTP_ISSUER", "the authorization server's issuer URL: turns sign-in on"},
    {"KORVEL_HTTP_RESOURCE", "this endpoint's public URL, the audience tokens must carry"},
    {"KORVEL_HTTP_SCOPES", "scopes a token needs to connect, space-separated"},
    {"KORVEL_HTTP_WRITE_SCOPE", "scope a call of a method other than GET or HEAD needs"},
    {"KORVEL_HTTP_INTROSPECTION_CLIENT_ID", "client that introspects opaque access tokens"},
    {"KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET", "that client's secret (secret)"},
};

std::string BuildUsage() {
  std::string text =
      "usage: korvel-mcp [--http HOST:PORT]\n"
      "       korvel-mcp check [--json]\n"
      "\n"
      "Serves the operations of an HTTP API to an MCP client: over standard\n"
      "input and output, or with --http over Streamable HTTP at /mcp.\n"
      "check reads the API description as the server would, sends nothing\n"
      "to the API, and prints what it found; exit status 0 when operations\n"
      "load, 1 when none do.\n"
      "\n"
      "  --http HOST:PORT  serve Streamable HTTP on HOST:PORT\n"
      "  check             report on the API description and exit\n"
      "  --json            (after check) report in JSON\n"
      "  --help            print this help and exit\n"
      "  --version         print the version and exit\n"
      "\n"
      "Settings are KORVEL_* environment variables, all optional; the README\n"
      "says more of each.\n";
  // width is the longest setting name, with headings excluded, so every meaning starts two spaces
  // past it and the padding below cannot go negative.
  size_t width = 0;
  for (const SettingLine& s : kSettings) {
    if (!s.meaning.empty()) width = std::max(width, s.name.size());
  }
  for (const SettingLine& s : kSettings) {
    if (s.meaning.empty()) {
      text += "\n" + std::string(s.name) + ":\n";
      continue;
    }
    // Example: the longest name here, KORVEL_HTTP_INTROSPECTION_CLIENT_SECRET, gives a width of
    // 39, so KORVEL_API_URL (14 characters) is followed by 39 + 2 - 14 = 27 spaces.
    text += "  " + std::string(s.name) + std::string(width + 2 - s.name.size(), ' ');
    text += std::string(s.meaning) + "\n";
  }
  return text;
}

}  // namespace

std::string_view Usage() {
  // The text is built on the first call and kept in a function-local static, so the returned view
  // stays valid for the rest of the program.
  static const std::string usage = BuildUsage();
  return usage;
}

std::expected<CommandLine, std::string> ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine cl;
  // check is recognised only as the first argument; anywhere else it is an unknown option.
  if (!args.empty() && args.front() == "check") {
    cl.mode = CommandLine::Mode::kCheck;
    for (std::string_view arg : args.subspan(1)) {
      // Help wins over anything that follows it, even an unknown option, but an unknown option
      // placed before it fails first. A repeated --json does no harm.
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
  // Outside check, options are read from left to right. The first --help or --version returns at
  // once, and a later --http replaces any earlier address.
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
      // The address is whatever follows the 7-character "--http=" prefix, even an empty string.
      // Its form is not checked here.
      cl.http_address = std::string(arg.substr(7));
    } else if (arg == "--http") {
      // The separate form needs one more argument, and that argument is taken whatever it looks
      // like, even if it is another option.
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
