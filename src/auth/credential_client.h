// An HTTP client that adds the credentials of Credentials to every request
// it sends through the header client below it, and hides them in every
// error text.
#pragma once

#include <memory>

#include "auth/credentials.h"
#include "http/http_client.h"

namespace korvel::auth {

// A client that sends each request through inner with the credentials
// creds places for it, the request's own credential fields (those its
// caller forwarded) taken as forwarded: header fields as the request's
// credential fields (inner, a header client, keeps them to the request's
// origin), query fields after the URL's own, in place of fields of the
// same name. A request answered 401 while it carried an OAuth token is
// sent once more with a new token. A token that cannot be had fails the
// request at kCredentials without sending it. No error text holds a placed
// value: each shows as "***".
std::shared_ptr<http::HttpClient> NewCredentialClient(std::shared_ptr<http::HttpClient> inner,
                                                      std::shared_ptr<Credentials> creds);

}  // namespace korvel::auth
