// What one operation call gave the agent: the text of the API's answer (or
// of why there is none), what follows it, and whether the call failed. The
// facade turns it into a tool result.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvel::dispatcher {

// A part of a result after its first text: a further text (a note on what
// the result leaves out, say), an image or a file.
struct ResultPart {
  enum class Kind { kText, kImage, kResource };
  Kind kind = Kind::kText;
  std::string data = {};       // the text; the Base64 bytes of an image or a file
  std::string mime_type = {};  // image and resource only
  std::string uri = {};        // resource only: what the file is
};

struct OperationResult {
  std::string text;
  bool is_error = false;
  // Parts after the text. An empty text with parts after it is left out,
  // so that an image can stand alone.
  std::vector<ResultPart> more = {};

  static OperationResult Text(std::string t) { return {std::move(t), false}; }
  static OperationResult Error(std::string t) { return {std::move(t), true}; }
};

}  // namespace korvel::dispatcher
