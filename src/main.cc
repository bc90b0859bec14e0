// korvel-mcp: an MCP server over stdio that makes every operation of one
// upstream HTTP API usable by an agent through five meta-tools. This is the
// composition root: the only place where the real implementations are built
// and wired together.
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include "app/memory.h"
#include "app/reconciler.h"
#include "app/wiring.h"
#include "config/config.h"
#include "dispatcher/dispatcher.h"
#include "facade/facade.h"
#include "http/curl_client.h"
#include "http/header_client.h"
#include "mcp/server.h"
#include "mcp/signal_watch.h"
#include "mcp/stdio_transport.h"
#include "specloader/fetch.h"
#include "util/log.h"
#include "version.h"

int main() {
  using namespace korvel;
  std::ios::sync_with_stdio(false);
  // A client that closes our standard output makes writes fail (and get
  // logged) instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  app::KeepLargeBlocksOnTheHeap();

  auto cfg = config::Load();
  if (!cfg) {
    Log("config: " + cfg.error().message());
    return 1;
  }

  mcp::Server server("korvel-mcp", kVersion, {.call_timeout = cfg->call_timeout});
  // Signals are blocked before any other thread exists, so every thread
  // inherits the mask and only the watcher receives them.
  mcp::InterruptOnSignals(server);

  // Every request names korvel-mcp; operation requests carry the configured
  // credentials, the description fetch its own header fields (and the API's
  // when it is on the API's origin). An operation request's own limit lies
  // just past the call timeout, which thus decides when a call ends.
  const std::string user_agent = std::string("korvel-mcp/") + kVersion;
  http::HttpClientOptions operation_client{.timeout = cfg->call_timeout + std::chrono::seconds(5),
                                           .max_body_bytes = cfg->max_response_bytes};
  auto disp = std::make_shared<dispatcher::Dispatcher>(
      cfg->api_base_url, http::NewHeaderClient(http::NewCurlClient(operation_client),
                                               cfg->OperationHeaders(), user_agent));
  auto fac = facade::Facade::New(disp);
  fac->Bind(&server);
  server.SetTools(fac->Tools());

  // The description fetch has clients of its own, with the fetch's limit.
  std::shared_ptr<http::HttpClient> fetch_client = http::NewCurlClient(
      {.timeout = specloader::kFetchTimeout, .max_body_bytes = cfg->max_description_bytes});
  config::Headers fetch_with_api = cfg->spec_headers;
  for (const auto& field : cfg->OperationHeaders()) fetch_with_api.push_back(field);
  app::FetchClients fetch_clients{
      .plain = http::NewHeaderClient(fetch_client, cfg->spec_headers, user_agent),
      .with_api = http::NewHeaderClient(fetch_client, fetch_with_api, user_agent)};
  app::Reconciler reconciler(app::DescriptionLocation(*cfg),
                             app::DescriptionDeps(*cfg, fetch_clients, fac, disp));
  if (auto first = reconciler.Reconcile(); !first) {
    Log("config: " + first.error().message());
    return 1;
  }
  // Stopped and joined when main returns, before the reconciler and the
  // server it publishes to are destroyed: every object is torn down in
  // order. Only two threads may outlive main, and they touch nothing main
  // owns: the signal watcher, and after an interrupt a reader still blocked
  // on standard input; both keep the session they use alive.
  std::jthread loop([&reconciler](std::stop_token stop) { reconciler.Loop(stop); });

  auto served =
      server.Serve(std::make_shared<mcp::StdioTransport>(std::cin, std::cout, cfg->max_line_bytes));
  if (!served) {
    Log("serve: " + served.error().message());
    return 1;
  }
  return 0;
}
