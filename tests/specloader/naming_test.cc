/*
 * Checks two naming helpers: ToolName, which turns an operation's method and path into a tool name
 * unless an operationId is set, and CombineDocs, which trims a summary and a description and joins
 * them.
 */
#include "specloader/naming.h"

#include <gtest/gtest.h>

#include "specloader/document.h"

namespace korvel::specloader {
namespace {

// Traced example: the method is lowercased, each slash becomes an underscore and braces vanish, so
// "/_x_/" gives "_x__", and trimming its outer underscores leaves "put_x"; "/" trims to nothing,
// leaving "get_".
TEST(ToolNameTest, DerivesNameFromMethodAndPathWithoutOperationId) {
  struct Case {
    const char* method;
    const char* path;
    const char* want;
  } cases[] = {
      {"GET", "/pets", "get_pets"},
      {"GET", "/pets/{petId}", "get_pets_petId"},
      {"POST", "/items:batchCreate", "post_items_batchCreate"},
      {"DELETE", "/a//b/", "delete_a__b"},
      {"GET", "/", "get_"},
      {"PATCH", "/v1.2/Some-Thing/{a}{b}", "patch_v1.2_Some-Thing_ab"},
      {"PUT", "/_x_/", "put_x"},
  };
  OperationObject op;
  for (const Case& c : cases) {
    EXPECT_EQ(ToolName(op, c.method, c.path), c.want) << c.method << " " << c.path;
  }
}

// Spaces, slashes and braces in an operationId all survive.
TEST(ToolNameTest, UsesOperationIdUnchanged) {
  OperationObject op;
  op.operation_id = " list Pets/{x} ";
  EXPECT_EQ(ToolName(op, "GET", "/pets"), " list Pets/{x} ");
}

// A blank part is dropped rather than joined, and only the Unicode spaces case shows non-ASCII
// white space being trimmed.
TEST(CombineDocsTest, TrimsAndJoins) {
  struct Case {
    const char* summary;
    const char* description;
    const char* want;
  } cases[] = {
      {"  List pets \n", "", "List pets"},
      {"", "\tAll of them. ", "All of them."},
      {"List", "All of them.", "List\n\nAll of them."},
      {"Same", "Same", "Same\n\nSame"},
      {" ", "\u00a0\u3000", ""},  // Unicode white space only
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CombineDocs(c.summary, c.description), c.want)
        << "summary=" << c.summary << " description=" << c.description;
  }
}

}  // namespace
}  // namespace korvel::specloader
