// korvel-mcp: an MCP server over stdio that makes every operation of one
// upstream HTTP API usable by an agent through five meta-tools. This is the
// composition root: the only place where the real implementations are built
// and wired together.
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include "specloader/fetch.h"
#include "util/log.h"
#include "version.h"

namespace {

// Ends the process without running static destructors: the reconciler's
// task and a reader blocked on standard input may still be running.
[[noreturn]] void Exit(int status) {
  std::cout.flush();
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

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
    Exit(1);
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
  http::HttpClientOptions operation_client{.timeout = cfg->call_timeout + std::chrono::seconds(5)};
  auto disp = std::make_shared<dispatcher::Dispatcher>(
      cfg->api_base_url, http::NewHeaderClient(http::NewCurlClient(operation_client),
                                               cfg->OperationHeaders(), user_agent));
  auto fac = facade::Facade::New(disp);
  fac->Bind(&server);
  server.SetTools(fac->Tools());

  // The description fetch has clients of its own, with the fetch's limit.
  std::shared_ptr<http::HttpClient> fetch_client =
      http::NewCurlClient({.timeout = specloader::kFetchTimeout});
  config::Headers fetch_with_api = cfg->spec_headers;
  for (const auto& field : cfg->OperationHeaders()) fetch_with_api.push_back(field);
  app::FetchClients fetch_clients{
      .plain = http::NewHeaderClient(fetch_client, cfg->spec_headers, user_agent),
      .with_api = http::NewHeaderClient(fetch_client, fetch_with_api, user_agent)};
  app::Reconciler reconciler(app::DescriptionLocation(*cfg),
                             app::DescriptionDeps(*cfg, fetch_clients, fac, disp));
  if (auto first = reconciler.Reconcile(); !first) {
    Log("config: " + first.error().message());
    Exit(1);
  }
  // An empty stop token: the loop runs until the process ends.
  std::thread([&reconciler] { reconciler.Loop(std::stop_token()); }).detach();

  auto served = server.Serve(std::cin, std::cout);
  if (!served) {
    Log("serve: " + served.error().message());
    Exit(1);
  }
  Exit(0);
}
