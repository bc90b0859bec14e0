// The JSON reader: document bytes that are one JSON value read into a
// document tree, the usual and fast case of ReadDocument.
#pragma once

#include <optional>
#include <string_view>

#include "specloader/reader.h"
#include "util/error.h"

namespace korvel::specloader {

// The JSON half of ReadDocument: the tree of bytes that are one JSON value,
// in an arena; nullopt when they are not JSON. Fails with "normalize spec:
// %w" when a number overflows to an infinity.
Result<std::optional<DocumentTree>> ReadJSON(std::string_view bytes);

}  // namespace korvel::specloader
