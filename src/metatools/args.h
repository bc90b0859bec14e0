// Readers of meta-tool arguments. A tools/call request's "arguments" may be
// anything the client sent (or null); each reader takes that value as it is
// and never fails: a member that is absent or of another kind reads as empty.
// Members are matched by exact name.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::metatools {

// The member of args named name when args is an object and the member is a
// string; otherwise empty. The view points into args.
std::string_view StringArg(const boost::json::value& args, std::string_view name);

// A list member of args: the non-empty strings of a list, a non-empty string
// as a one-entry list, anything else as empty. Texts are kept as given (no
// trimming, no case folding).
std::vector<std::string> ListArg(const boost::json::value& args, std::string_view name);

// Whether the member of args named name is the boolean true or a string equal
// to "true" in any letter case.
bool FlagArg(const boost::json::value& args, std::string_view name);

// The member of args named name when it is a whole number from 1 up (a JSON
// number of integral value, or a string of decimal digits); otherwise 0.
uint64_t CountArg(const boost::json::value& args, std::string_view name);

// A copy of the member of args named name when it is an object; otherwise an
// empty object.
boost::json::object ObjectArg(const boost::json::value& args, std::string_view name);

// A copy of args when it is an object; otherwise an empty object.
boost::json::object AsObject(const boost::json::value& args);

}  // namespace korvel::metatools
