/*
 * Maps each CallTools setting to the calling tool names that other meta-tools' descriptions quote.
 */
#include "metatools/meta_tool.h"

namespace korvel::metatools {

std::string CallingTools(CallTools calls) {
  switch (calls) {
    case CallTools::kSingle:
      return "callOperation";
    case CallTools::kSplit:
      return "readOperation or writeOperation";
    case CallTools::kSplitReads:
      return "readOperation";
  }
  // Reached only for a value outside the enum's three members.
  return "callOperation";
}

}  // namespace korvel::metatools
