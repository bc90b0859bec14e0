// The names under which an operation's arguments are offered in its native
// tool. Argument names come from the description and may hold any character
// ("EndTime<", "page[size]"), but some model APIs accept only property names
// of 1 to 64 characters of [A-Za-z0-9_.-] and refuse the whole request for
// one other name; such an argument is offered under an alias that they
// accept, and a call may give either name.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/schema_node.h"

namespace korvel::catalog {

// One argument offered under another name.
struct ArgumentAlias {
  std::string name;   // the argument's own name, as the input schema has it
  std::string alias;  // the name its native tool offers instead
  bool operator==(const ArgumentAlias&) const = default;
};

// Whether name is 1 to 64 characters of [A-Za-z0-9_.-].
bool IsPortableArgumentName(std::string_view name);

// name in those characters, reading as it did: "<" as "lt", ">" as "gt",
// "<=" as "le", ">=" as "ge", "!=" as "ne" and "=" as "eq", each joined to
// its neighbours by "_"; any other run of characters outside them, and each
// byte that is not valid UTF-8, is one "_" between two names' parts and
// nothing at either end. "EndTime<" is "EndTime_lt", "page[size]" is
// "page_size", "$top" is "top". Not cut to length; may be empty.
std::string PortableArgumentName(std::string_view name);

// The alias of each of names (an input schema's property names, ascending,
// each once) that is no portable name, ascending by name. The alias is
// PortableArgumentName(name) when that is portable, no other argument is
// named so and no other argument's would be; otherwise that form cut to 55
// characters, "_" and 8 hex digits of a hash of the name (HashSuffixed in
// tool_names.h), or of a later attempt while that is taken. The aliases
// depend only on names, and differ from each other and from every name.
std::vector<ArgumentAlias> ArgumentAliases(const std::vector<std::string>& names);

// The aliases of the arguments of schema: its properties and the required
// names it does not declare.
std::vector<ArgumentAlias> ArgumentAliasesOf(const SchemaRoot& schema);

// args with each member named by an alias renamed to the argument's own
// name. When a call gives both names, the own name's value is taken and the
// alias's dropped. Other members are kept as they are.
boost::json::object RealArgumentNames(boost::json::object args,
                                      const std::vector<ArgumentAlias>& aliases);

}  // namespace korvel::catalog
