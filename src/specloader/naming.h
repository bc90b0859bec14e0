// Tool names and descriptions for operations: the name an agent calls an
// operation by, and the one text that carries its summary and description.
#pragma once

#include <string>
#include <string_view>

namespace korvel::specloader {

struct OperationObject;

// The operation's operationId when it is non-empty, unchanged; otherwise the
// method in lower case, "_", and PathToToolName(path). Names are not unique.
std::string ToolName(const OperationObject& op, std::string_view method, std::string_view path);

// The path as a name part: "/" and ":" become "_", "{" and "}" are removed,
// then leading and trailing "_" are trimmed. Inner runs of "_" stay.
std::string PathToToolName(std::string_view path);

// Summary and description, each trimmed of Unicode white space, joined by a
// blank line when both are non-empty; whichever is non-empty otherwise.
std::string CombineDocs(std::string_view summary, std::string_view description);

}  // namespace korvel::specloader
