// Which media type of a request body becomes the tool's arguments, and what
// the ToolSpec records for sending it.
#include <gtest/gtest.h>

#include <string>

#include "spec_helpers.h"

namespace korvel::specloader {
namespace {

using testing::MustParse;

// Components spliced into every case's document: PetBody and Count resolve to object schemas,
// while IdList is a required body whose schema is an array.
constexpr const char* kComponents = R"({
  "schemas": {
    "Ids": {"type": "array", "items": {"type": "integer"}},
    "Pet": {"type": "object", "properties": {"name": {"type": "string"}}}
  },
  "requestBodies": {
    "PetBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
    "IdList": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Ids"}}}},
    "Count": {"content": {"application/json": {"schema": {"type": "object", "properties": {
      "n": {"type": "integer", "nullable": true, "exclusiveMinimum": true, "minimum": 0}}}}}}
  }
})";

TEST(RequestBodyTest, MediaTypeChoiceAndWholeBodies) {
  // The form entry's encoding map holds one valid entry and one malformed entry; the form rides
  // along in several cases so that the choice between media types is tested with it present.
  const std::string form = R"("application/x-www-form-urlencoded":{"schema":{"properties":{"f":{}}},
      "encoding":{"tags":{"style":"form","explode":false},"bad":3}})";
  const std::string multipart = R"("multipart/form-data":{"schema":{"properties":{"m":{}}}})";
  // whole is the name of the single argument that carries the entire body, left empty when the
  // schema's properties become the arguments themselves.
  struct Case {
    std::string name;
    std::string op;
    BodyFormat format;
    std::string whole;
    std::string schema;
  } cases[] = {
      {"merge-patch JSON before a form",
       R"({"requestBody":{"content":{)" + form +
           R"(,"application/merge-patch+json":{"schema":{"properties":{"j":{}}}}}}})",
       BodyFormat::kJSON, "", R"({"properties":{"j":{}},"type":"object"})"},
      {"wildcard is sent as JSON, before a form",
       R"({"requestBody":{"content":{)" + form + R"(,"*/*":{"schema":{"properties":{"w":{}}}}}}})",
       BodyFormat::kJSON, "", R"({"properties":{"w":{}},"type":"object"})"},
      {"form before multipart", R"({"requestBody":{"content":{)" + multipart + "," + form + "}}}",
       BodyFormat::kForm, "", R"({"properties":{"f":{}},"type":"object"})"},
      {"multipart alone", R"({"requestBody":{"content":{)" + multipart + "}}}",
       BodyFormat::kMultipart, "", R"({"properties":{"m":{}},"type":"object"})"},
      {"a text body is one string argument",
       R"({"requestBody":{"content":{"text/plain":{"schema":{"properties":{"t":{}}}}}}})",
       BodyFormat::kText, "body",
       R"({"properties":{"body":{"description":"the request body, sent as it is as text/plain",)"
       R"("type":"string"}},"type":"object"})"},
      {"a binary body is its base64",
       R"({"requestBody":{"required":true,"content":{"application/octet-stream":{}}}})",
       BodyFormat::kBinary, "body",
       R"({"properties":{"body":{"contentEncoding":"base64","description":"the request body's )"
       R"(bytes as base64, sent as application/octet-stream","type":"string"}},"required":["body"],)"
       R"("type":"object"})"},
      {"JSON is preferred over every other type",
       R"({"requestBody":{"content":{"application/xml":{},"application/vnd.x+json":{},)"
       R"("application/merge-patch+json":{"schema":{"properties":{"m":{}}}}}}})",
       BodyFormat::kJSON, "", R"({"properties":{"m":{}},"type":"object"})"},
      {"reference to a components body",
       R"({"requestBody":{"$ref":"#/components/requestBodies/PetBody"}})", BodyFormat::kJSON, "",
       R"({"properties":{"name":{"type":"string"}},"type":"object"})"},
      {"referenced body's schema takes its 2020-12 form too",
       R"({"requestBody":{"$ref":"#/components/requestBodies/Count"}})", BodyFormat::kJSON, "",
       R"({"properties":{"n":{"exclusiveMinimum":0,"type":["integer","null"]}},"type":"object"})"},
      {"reference to nothing", R"({"requestBody":{"$ref":"#/components/requestBodies/Gone"}})",
       BodyFormat::kJSON, "", R"({"type":"object"})"},
      {"required referenced list body is one required argument",
       R"({"requestBody":{"$ref":"#/components/requestBodies/IdList"}})", BodyFormat::kJSON, "body",
       R"({"definitions":{"Ids":{"items":{"type":"integer"},"type":"array"}},)"
       R"("properties":{"body":{"$ref":"#/definitions/Ids"}},"required":["body"],"type":"object"})"},
      {"nullable list body is one argument too",
       R"({"requestBody":{"content":{"application/json":{"schema":{
           "type":"array","nullable":true,"items":{"type":"integer"}}}}}})",
       BodyFormat::kJSON, "body",
       R"({"properties":{"body":{"items":{"type":"integer"},"type":["array","null"]}},)"
       R"("type":"object"})"},
      {"nullable object body still gives its properties",
       R"({"requestBody":{"content":{"application/json":{"schema":{
           "type":"object","nullable":true,"properties":{"n":{}}}}}}})",
       BodyFormat::kJSON, "", R"({"properties":{"n":{}},"type":"object"})"},
      {"text body beside a parameter called body",
       R"({"parameters":[{"name":"body","in":"query"}],
           "requestBody":{"content":{"application/json":{"schema":{"type":"string"}}}}})",
       BodyFormat::kJSON, "requestBody",
       R"({"properties":{"body":{"description":"","type":"string"},)"
       R"("requestBody":{"type":"string"}},"type":"object"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case posts to /x with the same components, so only the operation object varies.
    auto specs =
        MustParse(R"({"paths":{"/x":{"post":)" + c.op + R"(}},"components":)" + kComponents + "}");
    ASSERT_EQ(specs.size(), 1u);
    // For the referenced list body, the named schema moves under definitions and the body argument
    // points at it with a #/definitions/ reference.
    EXPECT_EQ(specs[0].input_schema, c.schema);
    EXPECT_EQ(specs[0].body.format, c.format);
    // In the last case the query parameter already holds the name body, so the whole-body argument
    // is called requestBody.
    EXPECT_EQ(specs[0].body.whole_argument, c.whole);
  }
}

TEST(RequestBodyTest, FormEncodingEntriesAreKept) {
  // The entries cover a valid pair, a style without explode, wrong-typed fields, and an entry that
  // is not an object.
  auto specs = MustParse(R"({"paths":{"/x":{"post":{"requestBody":{"content":{
      "application/x-www-form-urlencoded":{"schema":{"properties":{"tags":{}}},
        "encoding":{"tags":{"style":"form","explode":false},"meta":{"style":"deepObject"},
                    "odd":{"style":3,"explode":"no"},"junk":1}}}}}}}})");
  ASSERT_EQ(specs.size(), 1u);
  // Entries with a string style and a boolean explode keep them; odd's wrong-typed fields leave it
  // empty, and junk, a bare number, is dropped.
  std::map<std::string, FieldEncoding, std::less<>> want = {
      {"meta", {"deepObject", std::nullopt}}, {"odd", {}}, {"tags", {"form", false}}};
  EXPECT_EQ(specs[0].body.encoding, want);
}

TEST(RequestBodyTest, MultipartFileFieldsAreFound) {
  // File fields are found through references and through array items; both binary and base64
  // formats count, while a plain string such as note does not.
  auto specs = MustParse(R"({"paths":{"/x":{"post":{"requestBody":{"content":{
      "multipart/form-data":{"schema":{"$ref":"#/components/schemas/Upload"}}}}}}},
    "components":{"schemas":{"Blob":{"type":"string","format":"binary"},
      "Upload":{"type":"object","properties":{"file":{"type":"string","format":"binary"},
        "scans":{"type":"array","items":{"$ref":"#/components/schemas/Blob"}},
        "b64":{"type":"string","format":"base64"},"note":{"type":"string"}}}}}})");
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].body.format, BodyFormat::kMultipart);
  EXPECT_EQ(specs[0].body.file_fields,
            (std::set<std::string, std::less<>>{"b64", "file", "scans"}));
}

}  // namespace
}  // namespace korvel::specloader
