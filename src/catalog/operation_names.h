// Every operation a name of its own: when operations of a description share
// a name, the first in document order keeps it and each later one is given
// a name derived from its method and path, the same at every reading.
#pragma once

#include <string>
#include <vector>

#include "specloader/tool_spec.h"

namespace korvel::catalog {

// An operation given a derived name because an earlier one had its name.
struct Renamed {
  std::string name;     // the name both operations were given
  std::string derived;  // the later operation's name now
  std::string method;   // the later operation
  std::string path;
  std::string first_method;  // the operation that kept name
  std::string first_path;
  bool operator==(const Renamed&) const = default;
};

// Gives each spec after the first of its name (specs in document order) the
// name HashSuffixed(name, "METHOD path", attempt) of the first attempt that
// no other spec has, derived or given, and returns those specs in order.
std::vector<Renamed> GiveDistinctNames(std::vector<specloader::ToolSpec>& specs);

// The log line of a renamed operation: "spec: operations GET /alpha/{id} and
// GET /slip are both named getAlpha; GET /slip is now getAlpha_1d6bd3e4".
std::string RenamedLine(const Renamed& renamed);

}  // namespace korvel::catalog
