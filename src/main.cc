// korvel-mcp: an MCP server that makes every operation of one upstream HTTP
// API usable by an agent through five meta-tools, over standard input and
// output or, with --http, over Streamable HTTP. This is the composition
// root: the only place where the real implementations are built and wired
// together.
#include <csignal>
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
#include "httpd/descriptor_limit.h"
#include "httpd/http_server.h"
#include "mcp/server.h"
#include "mcp/signal_watch.h"
#include "mcp/stdio_transport.h"
#include "specloader/fetch.h"
#include "util/log.h"
#include "version.h"

namespace {

using namespace korvel;

// Every request names korvel-mcp; operation requests carry the configured
// credentials. An operation request's own limit lies just past the call
// timeout, which thus decides when a call ends.
std::shared_ptr<dispatcher::Dispatcher> NewDispatcher(const config::Config& cfg,
                                                      const std::string& user_agent) {
  http::HttpClientOptions operation_client{.timeout = cfg.call_timeout + std::chrono::seconds(5),
                                           .max_body_bytes = cfg.max_response_bytes};
  return std::make_shared<dispatcher::Dispatcher>(
      cfg.api_base_url,
      http::NewHeaderClient(http::NewCurlClient(operation_client), cfg.OperationHeaders(),
                            user_agent),
      cfg.max_result_bytes);
}

// How the sessions offer the operations, as configured.
facade::FacadeOptions FacadeOptionsOf(const config::Config& cfg) {
  return {.calls = cfg.split_call_tools ? facade::CallTools::kSplit : facade::CallTools::kSingle,
          .inline_refs = cfg.inline_schema_refs,
          .pinned = cfg.pinned_tools};
}

// The description fetch has clients of its own, with the fetch's limit, its
// own header fields, and the API's when it is on the API's origin.
app::FetchClients NewFetchClients(const config::Config& cfg, const std::string& user_agent) {
  std::shared_ptr<http::HttpClient> fetch_client = http::NewCurlClient(
      {.timeout = specloader::kFetchTimeout, .max_body_bytes = cfg.max_description_bytes});
  config::Headers fetch_with_api = cfg.spec_headers;
  for (const auto& field : cfg.OperationHeaders()) fetch_with_api.push_back(field);
  return {.plain = http::NewHeaderClient(fetch_client, cfg.spec_headers, user_agent),
          .with_api = http::NewHeaderClient(fetch_client, fetch_with_api, user_agent)};
}

int ServeStdio(const config::Config& cfg) {
  mcp::Server server("korvel-mcp", kVersion, {.call_timeout = cfg.call_timeout});
  // Signals are blocked before any other thread exists, so every thread
  // inherits the mask and only the watcher receives them.
  mcp::InterruptOnSignals(server);

  const std::string user_agent = std::string("korvel-mcp/") + kVersion;
  auto disp = NewDispatcher(cfg, user_agent);
  auto fac = facade::Facade::New(disp, FacadeOptionsOf(cfg));
  fac->Bind(&server);
  server.SetTools(fac->Tools());

  app::Reconciler reconciler(
      app::DescriptionLocation(cfg),
      app::DescriptionDeps(cfg, NewFetchClients(cfg, user_agent), fac, disp));
  if (auto first = reconciler.Reconcile(); !first) {
    Log("config: " + first.error().message());
    return 1;
  }
  // Stopped and joined when this returns, before the reconciler and the
  // server it publishes to are destroyed: every object is torn down in
  // order. Only two threads may outlive it, and they touch nothing it
  // owns: the signal watcher, and after an interrupt a reader still blocked
  // on standard input; both keep the session they use alive.
  std::jthread loop([&reconciler](std::stop_token stop) { reconciler.Loop(stop); });

  auto served =
      server.Serve(std::make_shared<mcp::StdioTransport>(std::cin, std::cout, cfg.max_line_bytes));
  if (!served) {
    Log("serve: " + served.error().message());
    return 1;
  }
  return 0;
}

int ServeHttp(const config::Config& cfg, std::string_view address) {
  httpd::HttpOptions options;
  if (auto parsed = httpd::ParseListenAddress(address, options); !parsed) {
    Log(parsed.error().message());
    return 2;
  }
  if (auto loaded = httpd::LoadHttpSettings(options); !loaded) {
    Log("config: " + loaded.error().message());
    return 1;
  }
  const std::string user_agent = std::string("korvel-mcp/") + kVersion;
  auto disp = NewDispatcher(cfg, user_agent);
  auto backend = facade::Backend::New(disp, FacadeOptionsOf(cfg));
  // Shared with the signal watcher, which outlives this function.
  auto server = std::make_shared<httpd::HttpServer>(
      options, httpd::SessionRecipe{.name = "korvel-mcp",
                                    .version = kVersion,
                                    .backend = backend,
                                    .options = {.call_timeout = cfg.call_timeout}});
  // As for stdio: before any other thread exists. The first signal drains
  // (running calls get KORVEL_HTTP_DRAIN_SECONDS to finish), a second one
  // stops at once.
  mcp::InterruptOnSignals([server] { server->Drain(); });
  if (std::string warning = httpd::FitDescriptorLimit(options.max_connections); !warning.empty()) {
    Log(warning);
  }
  if (auto listening = server->Listen(); !listening) {
    Log("serve: " + listening.error().message());
    return 1;
  }

  app::Reconciler reconciler(
      app::DescriptionLocation(cfg),
      app::DescriptionDeps(cfg, NewFetchClients(cfg, user_agent), backend, disp));
  if (auto first = reconciler.Reconcile(); !first) {
    Log("config: " + first.error().message());
    return 1;
  }
  std::jthread loop([&reconciler](std::stop_token stop) { reconciler.Loop(stop); });

  const bool v6 = options.host.find(':') != std::string::npos;
  Log("serving MCP over HTTP at http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" +
      std::to_string(server->port()) + "/mcp");
  // Run returns only once a signal has stopped serving.
  server->Run();
  Log("serve: context canceled");
  return 1;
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
    return 2;
  }
  if (cl->mode == app::CommandLine::Mode::kHelp) {
    std::cout << app::Usage();
    return 0;
  }
  if (cl->mode == app::CommandLine::Mode::kVersion) {
    std::cout << "korvel-mcp " << kVersion << "\n";
    return 0;
  }

  auto cfg = config::Load();
  if (!cfg) {
    Log("config: " + cfg.error().message());
    return 1;
  }
  if (cl->mode == app::CommandLine::Mode::kHttp) return ServeHttp(*cfg, cl->http_address);
  return ServeStdio(*cfg);
}
