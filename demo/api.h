// The demo bookshop's HTTP routes: its OpenAPI description, the catalogue,
// authors and orders. Every answer is JSON; every failure carries the
// structured error body, also for routes that do not exist.
#pragma once

#include <httplib.h>

#include "store.h"

namespace korvel::demo {

// Installs every route, the error handlers and the request log on server.
// store must outlive the server.
void InstallRoutes(httplib::Server& server, Store& store);

}  // namespace korvel::demo
