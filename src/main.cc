// korvel-mcp: an MCP server that makes every operation of one upstream HTTP
// API usable by an agent through five meta-tools, over standard input and
// output or, with --http, over Streamable HTTP. This is the composition
// root: the only place where the real implementations are built and wired
// together.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/memory.h"
#include "app/reconciler.h"
#include "app/wiring.h"
#include "config/config.h"
#include "dispatcher/dispatcher.h"
#include "facade/backend.h"
#include "facade/facade.h"
#include "http/curl_client.h"
#include "http/header_client.h"
#include "httpd/http_server.h"
#include "mcp/server.h"
#include "mcp/signal_watch.h"
#include "specloader/fetch.h"
#include "util/log.h"
#include "version.h"

namespace {

using namespace korvel;

// Ends the process without running static destructors: the reconciler's
// task and a reader blocked on standard input may still be running.
[[noreturn]] void Exit(int status) {
  std::cout.flush();
  std::fflush(stderr);
  std::_Exit(status);
}

std::shared_ptr<dispatcher::Dispatcher> NewDispatcher(const config::Config& cfg,
                                                      const std::string& user_agent) {
  return std::make_shared<dispatcher::Dispatcher>(
      cfg.api_base_url,
      http::NewHeaderClient(http::NewCurlClient(), cfg.OperationHeaders(), user_agent));
}

// Reads the description once (failing start-up when that fails) and then
// every period on a thread of its own, publishing to backend.
void StartReconciler(const config::Config& cfg, const std::string& user_agent,
                     std::shared_ptr<facade::Backend> backend,
                     std::shared_ptr<dispatcher::Dispatcher> disp) {
  // The description fetch has clients of its own, with the fetch's limit.
  std::shared_ptr<http::HttpClient> fetch_client =
      http::NewCurlClient({.timeout = specloader::kFetchTimeout});
  config::Headers fetch_with_api = cfg.spec_headers;
  for (const auto& field : cfg.OperationHeaders()) fetch_with_api.push_back(field);
  app::FetchClients fetch_clients{
      .plain = http::NewHeaderClient(fetch_client, cfg.spec_headers, user_agent),
      .with_api = http::NewHeaderClient(fetch_client, fetch_with_api, user_agent)};
  // Lives until the process ends: its loop runs on a detached thread.
  auto* reconciler = new app::Reconciler(app::DescriptionLocation(cfg),
                                         app::DescriptionDeps(cfg, fetch_clients, backend, disp));
  if (auto first = reconciler->Reconcile(); !first) {
    Log("config: " + first.error().message());
    Exit(1);
  }
  // An empty stop token: the loop runs until the process ends.
  std::thread([reconciler] { reconciler->Loop(std::stop_token()); }).detach();
}

[[noreturn]] void ServeStdio(const config::Config& cfg) {
  mcp::Server server("korvel-mcp", kVersion);
  // Signals are blocked before any other thread exists, so every thread
  // inherits the mask and only the watcher receives them.
  mcp::InterruptOnSignals(server);

  // Every request names korvel-mcp; operation requests carry the configured
  // credentials, the description fetch its own header fields (and the API's
  // when it is on the API's origin).
  const std::string user_agent = std::string("korvel-mcp/") + kVersion;
  auto disp = NewDispatcher(cfg, user_agent);
  auto fac = facade::Facade::New(disp);
  fac->Bind(&server);
  server.SetTools(fac->Tools());
  StartReconciler(cfg, user_agent, fac->backend(), disp);

  auto served = server.Serve(std::cin, std::cout);
  if (!served) {
    Log("serve: " + served.error().message());
    Exit(1);
  }
  Exit(0);
}

[[noreturn]] void ServeHttp(const config::Config& cfg, std::string_view address) {
  httpd::HttpOptions options;
  if (auto parsed = httpd::ParseListenAddress(address, options); !parsed) {
    Log(parsed.error().message());
    Exit(2);
  }
  if (auto loaded = httpd::LoadHttpSettings(options); !loaded) {
    Log("config: " + loaded.error().message());
    Exit(1);
  }
  const std::string user_agent = std::string("korvel-mcp/") + kVersion;
  auto disp = NewDispatcher(cfg, user_agent);
  auto backend = facade::Backend::New(disp);
  httpd::HttpServer server(
      options, {.name = "korvel-mcp", .version = kVersion, .backend = backend, .options = {}});
  // As for stdio: before any other thread exists.
  mcp::InterruptOnSignals([&server] { server.Stop(); });
  if (auto listening = server.Listen(); !listening) {
    Log("serve: " + listening.error().message());
    Exit(1);
  }
  StartReconciler(cfg, user_agent, backend, disp);
  const bool v6 = options.host.find(':') != std::string::npos;
  Log("serving MCP over HTTP at http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" +
      std::to_string(server.port()) + "/mcp");
  server.Run();
  Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // A client that closes our standard output (or an HTTP connection) makes
  // writes fail (and get logged) instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  app::KeepLargeBlocksOnTheHeap();

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto cl = app::ParseCommandLine(args);
  if (!cl) {
    std::cerr << "korvel-mcp: " << cl.error() << "\nusage: korvel-mcp [--http HOST:PORT]"
              << " [--help] [--version]\n";
    Exit(2);
  }
  switch (cl->mode) {
    case app::CommandLine::Mode::kHelp:
      std::cout << app::Usage();
      Exit(0);
    case app::CommandLine::Mode::kVersion:
      std::cout << "korvel-mcp " << kVersion << "\n";
      Exit(0);
    default:
      break;
  }

  auto cfg = config::Load();
  if (!cfg) {
    Log("config: " + cfg.error().message());
    Exit(1);
  }
  if (cl->mode == app::CommandLine::Mode::kHttp) ServeHttp(*cfg, cl->http_address);
  ServeStdio(*cfg);
}
