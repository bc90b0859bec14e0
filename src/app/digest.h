// SHA-256 of a byte string, used to tell whether the API description changed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvel::app {

using Digest = std::array<uint8_t, 32>;

Digest DigestOf(std::string_view bytes);

}  // namespace korvel::app
