// The JSON reader: document bytes that are one JSON value read into a
// document tree, the usual and fast case of ReadDocument.
#pragma once

#include <optional>
#include <string_view>

#include "specloader/reader.h"

namespace korvel::specloader {

// The JSON half of ReadDocument: the tree of bytes that are one JSON value,
// in an arena; nullopt when they are not JSON. A number beyond the range of
// a double reads as an infinity, and marks the tree non_finite.
std::optional<DocumentTree> ReadJSON(std::string_view bytes);

}  // namespace korvel::specloader
