// korvel-mcp: an MCP server that makes every operation of one upstream HTTP
// API usable by an agent through five meta-tools, over standard input and
// output or, with --http, over Streamable HTTP. This is the composition
// root: the only place where the real implementations are built and wired
// together.
#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/check.h"
#include "app/command_line.h"
#include "app/memory.h"
#include "app/reconciler.h"
#include "app/wiring.h"
#include "auth/credential_client.h"
#include "auth/credentials.h"
#include "config/config.h"
#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "http/header_client.h"
#include "httpd/descriptor_limit.h"
#include "httpd/http_server.h"
#include "mcp/server.h"
#include "mcp/session_factory.h"
#include "mcp/signal_watch.h"
#include "mcp/stdio_transport.h"
#include "metatools/backend.h"
#include "metatools/sessions.h"
#include "specloader/fetch.h"
#include "util/log.h"
#include "version.h"

namespace {

using namespace korvel;

// Every request names korvel-mcp; operation requests carry the configured
// credentials. An operation request's own limit lies just past the call
// timeout, which thus decides when a call ends.
std::shared_ptr<dispatcher::Dispatcher> NewDispatcher(
    const config::Config& cfg, const std::string& user_agent,
    const std::shared_ptr<auth::Credentials>& creds) {
  http::HttpClientOptions operation_client{.timeout = cfg.call_timeout + std::chrono::seconds(5),
                                           .max_body_bytes = cfg.max_response_bytes};
  std::shared_ptr<http::HttpClient> client = http::NewHeaderClient(
      http::NewCurlClient(operation_client), cfg.OperationHeaders(), user_agent);
  if (!creds->empty()) client = auth::NewCredentialClient(std::move(client), creds);
  return std::make_shared<dispatcher::Dispatcher>(cfg.api_base_url, std::move(client),
                                                  cfg.max_result_bytes, app::CallPolicyOf(cfg));
}

// The credentials beyond fixed fields; an OAuth token endpoint gets only
// the token request's own fields.
std::shared_ptr<auth::Credentials> NewCredentials(const config::Config& cfg,
                                                  const std::string& user_agent) {
  auto token_client = http::NewHeaderClient(
      http::NewCurlClient({.timeout = std::chrono::seconds(30), .max_body_bytes = 1 << 20}), {},
      user_agent);
  return std::make_shared<auth::Credentials>(cfg, std::move(token_client));
}

// The description fetch has clients of its own, with the fetch's limit, its
// own header fields, and the API's when it is on the API's origin.
app::FetchClients NewFetchClients(const config::Config& cfg, const std::string& user_agent) {
  std::shared_ptr<http::HttpClient> fetch_client = http::NewCurlClient(
      {.timeout = cfg.fetch_timeout, .max_body_bytes = cfg.max_description_bytes});
  Headers fetch_with_api = cfg.description_headers;
  for (const auto& field : cfg.OperationHeaders()) fetch_with_api.push_back(field);
  return {.plain = http::NewHeaderClient(fetch_client, cfg.description_headers, user_agent),
          .with_api = http::NewHeaderClient(fetch_client, fetch_with_api, user_agent)};
}

// What every session shares, built once whichever way the sessions are
// served: the credentials, the dispatcher, the backend whose operation index the reconciler
// keeps to the description, and the factory of each session's tools.
class Composition {
 public:
  explicit Composition(const config::Config& cfg)
      : user_agent_(std::string("korvel-mcp/") + kVersion),
        creds_(NewCredentials(cfg, user_agent_)),
        disp_(NewDispatcher(cfg, user_agent_, creds_)),
        backend_(metatools::Backend::New(disp_, app::FacadeOptionsOf(cfg))),
        reconciler_(
            app::DescriptionLocation(cfg),
            app::DescriptionDeps(cfg, NewFetchClients(cfg, user_agent_), backend_, disp_, creds_)) {
  }
  // The reconciling thread has been joined by now (its owner joins it before
  // this goes), so no word index is started after this one is waited for.
  ~Composition() { backend_->FinishWords(); }

  // The host every session is made by, stdio's one as each of HTTP's.
  mcp::SessionHost Host(const config::Config& cfg) const {
    return {.name = "korvel-mcp",
            .version = kVersion,
            .tools = metatools::SessionsOver(backend_),
            .options = {.call_timeout = cfg.call_timeout}};
  }

  // Reads the description on a thread of its own, then again every period:
  // the sessions are served meanwhile, and the meta-tools' requests wait
  // for the first load (at most KORVEL_FETCH_TIMEOUT). When the first
  // description read cannot be used, that is logged as "config: %v",
  // stop_serving is called and start_failed() holds from then on. The
  // returned thread stops and is joined when destroyed, which its owner
  // makes sure happens before anything the reconciler publishes to goes.
  std::jthread StartReconciling(const config::Config& cfg, std::function<void()> stop_serving) {
    backend_->ExpectFirstLoad(cfg.fetch_timeout);
    return std::jthread([this, stop_serving = std::move(stop_serving)](std::stop_token stop) {
      auto first = reconciler_.Reconcile();
      if (!first) {
        Log("config: " + first.error().message());
        start_failed_ = true;
        stop_serving();
      }
      backend_->FirstLoadOver();
      if (first) reconciler_.Loop(stop);
    });
  }
  bool start_failed() const { return start_failed_; }

 private:
  const std::string user_agent_;
  const std::shared_ptr<auth::Credentials> creds_;
  const std::shared_ptr<dispatcher::Dispatcher> disp_;
  const std::shared_ptr<metatools::Backend> backend_;
  app::Reconciler reconciler_;
  std::atomic<bool> start_failed_ = false;
};

// Standard input and output: one session of the host.
int ServeStdio(const config::Config& cfg, Composition& composition) {
  mcp::Server server(composition.Host(cfg));
  // Signals are blocked before any other thread exists, so every thread
  // inherits the mask and only the watcher receives them.
  mcp::InterruptOnSignals(server);

  // Stopped and joined before the server it publishes to is destroyed:
  // every object is torn down in order. Only two threads may outlive it,
  // and they touch nothing it owns: the signal watcher, and after an
  // interrupt a reader still blocked on standard input; both keep the
  // session they use alive.
  std::jthread loop = composition.StartReconciling(cfg, server.InterruptHandle());

  mcp::ReadStandardInputBlocking();
  auto served =
      server.Serve(std::make_shared<mcp::StdioTransport>(std::cin, std::cout, cfg.max_line_bytes));
  // Input that ends during the first load still learns whether the
  // description could be used.
  loop.request_stop();
  loop.join();
  if (composition.start_failed()) return 1;
  if (!served) {
    Log("serve: " + served.error().message());
    return 1;
  }
  return 0;
}

// Streamable HTTP: the host makes each client's session.
int ServeHttp(const config::Config& cfg, std::string_view address, Composition& composition) {
  httpd::HttpOptions options;
  if (auto parsed = httpd::ParseListenAddress(address, options); !parsed) {
    Log(parsed.error().message());
    return 2;
  }
  if (auto loaded = httpd::LoadHttpSettings(options); !loaded) {
    Log("config: " + loaded.error().message());
    return 1;
  }
  options.forward_headers = cfg.forward_headers;
  // Shared with the signal watcher, which outlives this function.
  auto server = std::make_shared<httpd::HttpServer>(options, composition.Host(cfg));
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
  std::jthread loop = composition.StartReconciling(cfg, [server] { server->Stop(); });

  const bool v6 = options.host.find(':') != std::string::npos;
  Log("serving MCP over HTTP at http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" +
      std::to_string(server->port()) + "/mcp");
  if (options.sign_in) {
    Log("sign-in: access tokens of " + options.sign_in->issuer + " for " +
        options.sign_in->resource + " are required");
  }
  // Run returns only once a signal, or a first description that cannot be
  // used, has stopped serving.
  server->Run();
  if (composition.start_failed()) return 1;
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
    std::cerr << "korvel-mcp: " << cl.error() << "\n" << app::UsageLines();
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
  if (cl->mode == app::CommandLine::Mode::kCheck) {
    app::CheckReport report =
        app::BuildCheckReport(*cfg, NewFetchClients(*cfg, std::string("korvel-mcp/") + kVersion));
    std::cout << (cl->json ? app::CheckJSON(report) : app::CheckText(report));
    return app::CheckExitStatus(report);
  }
  Composition composition(*cfg);
  if (cl->mode == app::CommandLine::Mode::kHttp) {
    return ServeHttp(*cfg, cl->http_address, composition);
  }
  return ServeStdio(*cfg, composition);
}
