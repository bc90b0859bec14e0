// The meta-tool table: the names that no operation's tool may take are
// those of every meta-tool either set of calling tools offers.
#include "metatools/table.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace korvel::metatools {
namespace {

TEST(MetaToolTableTest, ReservedNamesAreThoseOfBothSetsOnce) {
  std::vector<std::string_view> names(MetaToolNames().begin(), MetaToolNames().end());
  EXPECT_EQ(names, (std::vector<std::string_view>{"searchOperations", "describeOperation",
                                                  "callOperation", "loadToolset", "unloadToolset",
                                                  "readOperation", "writeOperation"}));
}

}  // namespace
}  // namespace korvel::metatools
