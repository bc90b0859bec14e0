#include "metatools/meta_tool.h"

namespace korvel::metatools {

std::string CallingTools(CallTools calls) {
  return calls == CallTools::kSplit ? "readOperation or writeOperation" : "callOperation";
}

}  // namespace korvel::metatools
