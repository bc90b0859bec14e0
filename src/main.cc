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
#include "config/config.h"
#include "dispatcher/dispatcher.h"
#include "facade/facade.h"
#include "http/curl_client.h"
#include "mcp/server.h"
#include "mcp/signal_watch.h"
#include "specloader/fetch.h"
#include "specloader/parse.h"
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

  mcp::Server server("korvel-mcp", kVersion);
  // Signals are blocked before any other thread exists, so every thread
  // inherits the mask and only the watcher receives them.
  mcp::InterruptOnSignals(server);

  auto disp =
      std::make_shared<const dispatcher::Dispatcher>(cfg->api_base_url, http::NewCurlClient());
  auto fac = facade::Facade::New(disp);
  fac->Bind(&server);
  server.SetTools(fac->Tools());

  // The description fetch has a client of its own, with the fetch's limit.
  std::shared_ptr<http::HttpClient> fetch_client =
      http::NewCurlClient({.timeout = specloader::kFetchTimeout});
  app::Reconciler reconciler(
      cfg->api_base_url,
      {.fetch_raw =
           [fetch_client](const std::string& url) {
             return specloader::FetchRaw(*fetch_client, url);
           },
       .parse = [](std::string_view bytes) { return specloader::Parse(bytes); },
       .update =
           [fac](std::vector<specloader::ToolSpec> specs) { fac->Update(std::move(specs)); }});
  reconciler.Reconcile();
  // An empty stop token: the loop runs until the process ends.
  std::thread([&reconciler] { reconciler.Loop(std::stop_token()); }).detach();

  auto served = server.Serve(std::cin, std::cout);
  if (!served) {
    Log("serve: " + served.error().message());
    Exit(1);
  }
  Exit(0);
}
