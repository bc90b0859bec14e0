// How the reconciler of a configuration reaches the description and where
// it publishes: the composition that main runs, shared with the tests that
// run it in-process.
#pragma once

#include <memory>
#include <string>

#include "app/reconciler.h"
#include "auth/credentials.h"
#include "config/config.h"
#include "dispatcher/dispatcher.h"
#include "http/http_client.h"
#include "metatools/backend.h"

namespace korvel::app {

// The clients the description is fetched with: `plain` sends the
// description's own header fields (KORVEL_SPEC_HEADERS), `with_api` those
// and the operation requests' (token and KORVEL_API_HEADERS), for a
// description on the API's own origin. Both may be the same client.
struct FetchClients {
  std::shared_ptr<http::HttpClient> plain;
  std::shared_ptr<http::HttpClient> with_api;
};

// How the sessions offer the operations, as cfg configures them.
metatools::FacadeOptions FacadeOptionsOf(const config::Config& cfg);

// How operation calls are retried and logged, as cfg configures them.
dispatcher::CallPolicy CallPolicyOf(const config::Config& cfg);

// The location the reconciler reads and names in its log lines:
// KORVEL_SPEC_URL when set, otherwise KORVEL_API_URL as configured.
std::string DescriptionLocation(const config::Config& cfg);

// The reconciler's dependencies for cfg: the description is read from
// KORVEL_SPEC_URL or BASE/openapi.json (with `with_api` when it shares the
// API base's origin, `plain` otherwise), parsed, and published to backend;
// when the API base comes from the description, disp follows its first
// server URL, and a description that gives none is refused (update fails).
// creds, when given, learns each published description's security.
ReconcilerDeps DescriptionDeps(const config::Config& cfg, FetchClients clients,
                               std::shared_ptr<metatools::Backend> backend,
                               std::shared_ptr<dispatcher::Dispatcher> disp,
                               std::shared_ptr<auth::Credentials> creds = nullptr);

}  // namespace korvel::app
