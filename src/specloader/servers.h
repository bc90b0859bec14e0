// The API's own address as its description states it: the first entry of
// the document's "servers" list.
#pragma once

#include <boost/json.hpp>
#include <string>

namespace korvel::specloader {

// The "url" of the first entry of root's "servers", with each "{name}"
// replaced by that server variable's "default". Empty when there is no such
// entry or it is malformed (a description's servers never make it fail to
// load). A variable without a default is left as written. The URL may be
// relative to the description's own location.
std::string FirstServerURL(const boost::json::value& root);

}  // namespace korvel::specloader
