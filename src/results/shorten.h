// Shortening a result that is over its size budget without breaking it: JSON
// keeps its structure (the longest lists keep their leading items, long
// strings end in "…"), text is cut between characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "results/json_outline.h"

namespace korvel::results {

// A shortened JSON text and what it leaves out.
struct ShortenedJSON {
  std::string text;  // compact JSON, valid, within the size asked for
  // The list that kept the smallest share of its items, when one was cut:
  // its dotted path (list levels left out; empty for the top level), the
  // items shown and the items it had.
  bool list_cut = false;
  std::string list_path;
  size_t shown_items = 0;
  size_t total_items = 0;
  size_t other_lists_cut = 0;  // further lists that lost items
  size_t strings_cut = 0;      // strings that end in "…"
  // Nothing else fitted: the text is the value's beginning, its open
  // containers closed.
  bool prefix_only = false;
};

// Shortens the compact JSON that o outlines to at most max_bytes (at least
// 64). Runs in time linear in the text's size times the logarithm of it.
ShortenedJSON ShortenJSON(const Outline& o, size_t max_bytes);

// The longest beginning of text of at most max_bytes that does not end
// inside a UTF-8 sequence.
std::string_view CutUTF8(std::string_view text, size_t max_bytes);

}  // namespace korvel::results
