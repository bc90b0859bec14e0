// The credentials an operation request carries besides the fixed header
// fields: an OAuth 2.0 token, KORVEL_API_KEY where the description puts it,
// the KORVEL_API_QUERY fields, and the fields a client forwarded with its
// call (CallerCredentials). Shared by every session; the description's part
// changes with it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auth/scheme_notes.h"
#include "auth/token_source.h"
#include "config/config.h"
#include "http/http_client.h"
#include "specloader/security.h"
#include "util/context.h"
#include "util/error.h"

namespace korvel::auth {

// What one request carries.
struct Placed {
  Headers headers;  // credential fields, to replace configured ones of their names
  // Query fields to add, name and value percent-encoded.
  std::vector<std::pair<std::string, std::string>> query;
  std::string token;                 // the OAuth token in headers; empty when none
  std::vector<std::string> secrets;  // every value to hide in a text, as sent
};

class Credentials {
 public:
  // token_client sends the OAuth token requests; unused without OAuth.
  Credentials(const config::Config& cfg, std::shared_ptr<http::HttpClient> token_client);

  // Takes the security of a description just published: where the key goes,
  // the token URL it names, and a log line for each scheme it needs that no
  // setting covers (and for OAuth left without a token URL), each line once
  // for the process's life.
  void Describe(const specloader::Security& security);

  // The credentials of one request: forwarded, the fields a client sent
  // with the call it is made for, win over the others of the same name, and
  // a forwarded Authorization makes the OAuth token unneeded. A token is
  // waited for until ctx is cancelled. Fails only when a needed token cannot
  // be had, with TokenSource's text.
  Result<Placed> For(const Context& ctx, const Headers& forwarded);
  // The API refused token: the next For asks for a new one.
  void RejectToken(const std::string& token);

  bool empty() const;  // nothing is ever added

 private:
  struct FromDescription {
    std::optional<KeyPlace> key;
    std::string token_url;  // its client-credentials flow's; empty when none
  };
  std::shared_ptr<const FromDescription> Current() const;
  Result<std::string> TokenURL(const FromDescription& d) const;

  const config::Config cfg_;
  std::unique_ptr<TokenSource> tokens_;  // null without OAuth
  mutable std::mutex mu_;
  std::shared_ptr<const FromDescription> current_;  // guarded by mu_
  std::set<std::string> logged_;                    // guarded by mu_
};

}  // namespace korvel::auth
