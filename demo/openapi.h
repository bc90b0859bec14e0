// The demo bookshop's own OpenAPI 3 description, served at /openapi.json.
// It describes exactly the routes that api.cc installs.
#pragma once

#include <string_view>

namespace korvel::demo {

// The document as JSON text; it lives for the whole process.
std::string_view OpenAPIDocument();

}  // namespace korvel::demo
