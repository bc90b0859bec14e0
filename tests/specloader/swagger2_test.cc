// Swagger 2.0 documents read into the same specs as their OpenAPI 3
// equivalents: typed parameters, body and form parameters as request
// bodies, definitions as component schemas, host and base path as server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "spec_helpers.h"

namespace korvel::specloader {
namespace {

using testing::MustParse;
using testing::ParseError;

// Path-item parameters are inherited by the operations under them. Header, query, body and
// formData parameters, references into the top-level "parameters", and nested definitions are all
// covered. "wss" comes before "https" among the schemes, so the first scheme listed is not the one
// used.
constexpr const char* kPetstore = R"({
  "swagger": "2.0",
  "host": "api.example.com:8443",
  "basePath": "/v2",
  "schemes": ["wss", "https", "http"],
  "consumes": ["application/json"],
  "paths": {
    "/pets/{petId}": {
      "parameters": [{"name": "petId", "in": "path", "required": true, "type": "integer",
                      "format": "int64"}],
      "get": {"operationId": "getPet", "parameters": [
        {"name": "X-Trace", "in": "header", "type": "string"},
        {"name": "verbose", "in": "query", "type": "boolean", "default": false},
        {"name": "weight", "in": "query", "type": "number", "minimum": 0, "exclusiveMinimum": true},
        {"name": "tags", "in": "query", "type": "array", "collectionFormat": "multi",
         "items": {"type": "string", "enum": ["a", "b"], "collectionFormat": "csv"}}]},
      "put": {"operationId": "updatePet", "parameters": [
        {"name": "pet", "in": "body", "required": true, "schema": {"$ref": "#/definitions/Pet"}}]},
      "post": {"operationId": "updatePetWithForm",
        "consumes": ["application/x-www-form-urlencoded"], "parameters": [
          {"name": "name", "in": "formData", "type": "string", "description": "New name"},
          {"name": "status", "in": "formData", "required": true, "type": "string",
           "enum": ["available", "sold"]},
          {"name": "ids", "in": "formData", "type": "array", "items": {"type": "integer"}},
          {"name": "seen", "in": "formData", "type": "array", "items": {"type": "string"},
           "collectionFormat": "multi"}]}
    },
    "/pets/{petId}/photo": {"post": {"operationId": "uploadPhoto",
      "consumes": ["multipart/form-data"], "parameters": [
        {"$ref": "#/parameters/PetId"},
        {"name": "caption", "in": "formData", "type": "string"},
        {"name": "file", "in": "formData", "required": true, "type": "file"}]}},
    "/pets": {"post": {"operationId": "addPets", "parameters": [
      {"$ref": "#/parameters/PetList"}, {"$ref": "#/parameters/Limit"}]}}
  },
  "parameters": {
    "PetId": {"name": "petId", "in": "path", "required": true, "type": "integer"},
    "Limit": {"name": "limit", "in": "query", "type": "integer", "maximum": 100},
    "PetList": {"name": "pets", "in": "body", "required": true,
                "schema": {"type": "array", "items": {"$ref": "#/definitions/Pet"}}}
  },
  "definitions": {
    "Pet": {"type": "object", "required": ["name"], "properties": {
      "name": {"type": "string"}, "category": {"$ref": "#/definitions/Category"}}},
    "Category": {"type": "object", "properties": {"id": {"type": "integer"}}}
  }
})";

// This is the definitions text as the loader writes it: keys sorted, no spaces. addPets carries it
// whole because its array body refers to Pet, which refers to Category.
constexpr const char* kPetDefinitions =
    R"({"Category":{"properties":{"id":{"type":"integer"}},"type":"object"},)"
    R"("Pet":{"properties":{"category":{"$ref":"#/definitions/Category"},)"
    R"("name":{"type":"string"}},"required":["name"],"type":"object"}})";

TEST(Swagger2Test, OperationsGetTypedParametersAndTheirBodies) {
  auto description = ParseDescription(kPetstore);
  ASSERT_TRUE(description) << description.error().message();
  // The host keeps its port and is joined with basePath behind "https", the first usable scheme;
  // "wss" is passed over.
  EXPECT_EQ(description->server_url, "https://api.example.com:8443/v2");
  struct Case {
    std::string name;
    std::string schema;
    // These defaults let getPet state only its name and schema: a JSON body, no whole argument, no
    // encodings and no files.
    BodyFormat format = BodyFormat::kJSON;
    // The property that carries the entire body. For addPets it is "body", not the parameter's own
    // name "pets", because an array body cannot be merged into the other fields. For updatePet it
    // is empty, since Pet's properties join petId directly and Pet leaves definitions.
    std::string whole;
    // Only the array fields of a form body get an entry here. "seen" is exploded because of
    // collectionFormat multi; "ids", with none declared, is not.
    std::map<std::string, FieldEncoding, std::less<>> encoding;
    // A formData field of type "file" lands here and becomes {"format":"binary","type":"string"}
    // in the schema, as uploadPhoto's "file" does.
    std::set<std::string, std::less<>> files;
  } cases[] = {
      {"addPets",
       std::string(R"({"definitions":)") + kPetDefinitions +
           R"(,"properties":{"body":{"items":{"$ref":"#/definitions/Pet"},"type":"array"},)"
           R"("limit":{"maximum":100,"type":"integer"}},"required":["body"],"type":"object"})",
       BodyFormat::kJSON, "body"},
      {"getPet",
       R"({"properties":{"X-Trace":{"type":"string"},"petId":{"format":"int64","type":"integer"},)"
       R"("tags":{"items":{"enum":["a","b"],"type":"string"},"type":"array"},)"
       R"("verbose":{"default":false,"type":"boolean"},)"
       R"("weight":{"exclusiveMinimum":0,"type":"number"}},"required":["petId"],"type":"object"})"},
      {"updatePet",
       R"({"definitions":{"Category":{"properties":{"id":{"type":"integer"}},"type":"object"}},)"
       R"("properties":{"category":{"$ref":"#/definitions/Category"},"name":{"type":"string"},)"
       R"("petId":{"format":"int64","type":"integer"}},"required":["petId","name"],)"
       R"("type":"object"})"},
      {"updatePetWithForm",
       R"({"properties":{"ids":{"items":{"type":"integer"},"type":"array"},)"
       R"("name":{"description":"New name","type":"string"},)"
       R"("petId":{"format":"int64","type":"integer"},)"
       R"("seen":{"items":{"type":"string"},"type":"array"},)"
       R"("status":{"enum":["available","sold"],"type":"string"}},)"
       R"("required":["petId","status"],"type":"object"})",
       BodyFormat::kForm,
       "",
       {{"ids", {"form", false}}, {"seen", {"form", true}}}},
      {"uploadPhoto",
       R"({"properties":{"caption":{"type":"string"},"file":{"format":"binary","type":"string"},)"
       R"("petId":{"type":"integer"}},"required":["petId","file"],"type":"object"})",
       BodyFormat::kMultipart,
       "",
       {},
       {"file"}},
  };
  std::vector<ToolSpec>& specs = description->specs;
  ASSERT_EQ(specs.size(), std::size(cases));
  // The cases are listed alphabetically and matched by index after this sort, so the order in
  // which the loader returns the operations does not matter.
  std::sort(specs.begin(), specs.end(), [](auto& a, auto& b) { return a.name < b.name; });
  for (size_t i = 0; i < specs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(specs[i].name, c.name);
    // getPet's expected schema shows more conversions: the header X-Trace becomes a property,
    // exclusiveMinimum true with minimum 0 becomes "exclusiveMinimum":0, and the items' own
    // collectionFormat is dropped.
    EXPECT_EQ(specs[i].input_schema, c.schema);
    EXPECT_EQ(specs[i].body.format, c.format);
    EXPECT_EQ(specs[i].body.whole_argument, c.whole);
    EXPECT_EQ(specs[i].body.encoding, c.encoding);
    EXPECT_EQ(specs[i].body.file_fields, c.files);
  }
  // After the sort, specs[1] is getPet. Its query names keep the declared order and leave out the
  // header X-Trace and the path parameter petId.
  EXPECT_EQ(ParamNames(specs[1].params, ParamIn::kQuery),
            (std::vector<std::string>{"verbose", "weight", "tags"}));
}

TEST(Swagger2Test, CollectionFormatsBecomeStyles) {
  struct Case {
    const char* format;  // empty: none declared
    const char* style;
    bool explode;
  } cases[] = {
      {"", "form", false},
      {"csv", "form", false},
      {"multi", "form", true},
      {"ssv", "spaceDelimited", false},
      {"pipes", "pipeDelimited", false},
      {"tsv", "tabDelimited", false},
  };
  for (const Case& c : cases) {
    // *c.format is false only for the empty string, which marks the case with no collectionFormat
    // declared.
    SCOPED_TRACE(*c.format ? c.format : "no collectionFormat");
    std::string list = R"("type":"array","items":{"type":"integer"})";
    // Appended only when declared, so the empty case checks the default, which matches csv: form
    // without explode.
    if (*c.format) list += std::string(R"(,"collectionFormat":")") + c.format + "\"";
    const std::string get = R"("get":{"parameters":[{"name":"q","in":"query",)" + list + "}]}";
    const std::string post = R"("post":{"parameters":[{"name":"f","in":"formData",)" + list + "}]}";
    // One GET with a query list q and one POST with a form list f. The indexes below take the GET
    // as specs[0] and the POST as specs[1].
    auto specs = MustParse(R"({"swagger":"2.0","paths":{"/x":{)" + get + "," + post + "}}}");
    ASSERT_EQ(specs.size(), 2u);
    ASSERT_EQ(specs[0].params.size(), 1u);
    EXPECT_EQ(specs[0].params[0].style, c.style);
    EXPECT_EQ(specs[0].params[0].explode, c.explode);
    // A form field's list is written in the same style.
    EXPECT_EQ(specs[1].body.encoding.at("f"), (FieldEncoding{c.style, c.explode}));
  }
}

// "ws" is skipped and "http" is taken even though "https" follows. Without schemes the URL is
// scheme-relative ("//h.io:81/v1"), without a host it is basePath alone, and fields of the wrong
// kind give no server rather than an error.
TEST(Swagger2Test, ServerFromHostBasePathAndSchemes) {
  struct Case {
    std::string name;
    std::string fields;
    std::string url;
  } cases[] = {
      {"first usable scheme", R"("host":"h.io","basePath":"/v1","schemes":["ws","http","https"])",
       "http://h.io/v1"},
      {"no schemes: the description's own", R"("host":"h.io:81","basePath":"/v1")", "//h.io:81/v1"},
      {"host alone", R"("host":"h.io","schemes":["https"])", "https://h.io"},
      {"no host: relative to the description", R"("basePath":"/v1","schemes":["https"])", "/v1"},
      {"neither: no server", R"("schemes":["https"])", ""},
      {"servers of the wrong kind are no server", R"("host":3,"basePath":["/v1"])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With paths empty only the server fields matter, and ParseDescription must succeed even for
    // the wrong-kind case.
    auto description = ParseDescription(R"({"swagger":"2.0","paths":{},)" + c.fields + "}");
    ASSERT_TRUE(description) << description.error().message();
    EXPECT_EQ(description->server_url, c.url);
  }
}

// The operation's consumes overrides the document's, URL-encoded is preferred when both are
// listed, and a file parameter forces multipart. Media types match regardless of case and of
// parameters such as charset.
TEST(Swagger2Test, FormMediaTypeFollowsConsumesAndFiles) {
  struct Case {
    std::string name;
    std::string document_consumes;  // JSON, or empty for none
    std::string op_consumes;
    bool file = false;
    BodyFormat format;
  } cases[] = {
      {"no consumes", "", "", false, BodyFormat::kForm},
      {"document says multipart", R"(["multipart/form-data"])", "", false, BodyFormat::kMultipart},
      {"operation's consumes wins", R"(["multipart/form-data"])",
       R"(["application/x-www-form-urlencoded"])", false, BodyFormat::kForm},
      {"both listed: URL-encoded", "",
       R"(["multipart/form-data","application/x-www-form-urlencoded"])", false, BodyFormat::kForm},
      {"a file is always multipart", "", R"(["application/x-www-form-urlencoded"])", true,
       BodyFormat::kMultipart},
      {"media type parameters and case", "", R"(["Multipart/Form-Data; charset=utf-8"])", false,
       BodyFormat::kMultipart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string op = R"({"parameters":[{"name":"a","in":"formData","type":")" +
                     std::string(c.file ? "file" : "string") + R"("}]})";
    // Inserting at index 1, just after the opening brace, gives
    // {"consumes":[...],"parameters":[...]}.
    if (!c.op_consumes.empty()) op.insert(1, R"("consumes":)" + c.op_consumes + ",");
    std::string doc = R"({"swagger":"2.0","paths":{"/x":{"post":)" + op + "}}";
    if (!c.document_consumes.empty()) doc += R"(,"consumes":)" + c.document_consumes;
    auto specs = MustParse(doc + "}");
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].body.format, c.format);
  }
}

// The POST's own "a" replaces the path item's: boolean, required, and without the path item's
// description. The PUT, whose body parameter makes the body, gets only "body" and the query
// parameter q; neither path-item form field appears in its schema.
TEST(Swagger2Test, PathItemBodyAndFormParametersServeEveryOperation) {
  auto specs = MustParse(R"({"swagger":"2.0","paths":{"/x":{
    "parameters":[{"name":"a","in":"formData","type":"integer","description":"path item's"},
                  {"name":"b","in":"formData","type":"string"},
                  {"name":"q","in":"query","type":"integer"}],
    "post":{"parameters":[{"name":"a","in":"formData","type":"boolean","required":true}]},
    "put":{"parameters":[{"name":"doc","in":"body","schema":{"type":"string"}}]}}}})");
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].input_schema, R"({"properties":{"a":{"type":"boolean"},"b":{"type":"string"},)"
                                   R"("q":{"type":"integer"}},"required":["a"],"type":"object"})");
  EXPECT_EQ(specs[0].body.format, BodyFormat::kForm);
  EXPECT_EQ(specs[1].input_schema,
            R"({"properties":{"body":{"type":"string"},"q":{"type":"integer"}},"type":"object"})");
  EXPECT_EQ(specs[1].body.whole_argument, "body");
}

// Only "2.0", as text or as an unquoted YAML number, is accepted. An "openapi" key makes the
// document read as OpenAPI 3, so the Swagger-style "type" on n is ignored and n gets
// {"description":"","type":"string"}.
TEST(Swagger2Test, VersionsAndMalformedParts) {
  struct Case {
    std::string name;
    std::string doc;
    std::string error;  // empty: loads, with the one operation's schema below
    std::string schema;
  } cases[] = {
      {"other version", R"({"swagger":"1.2","paths":{}})",
       R"(decode spec: swagger: unsupported version "1.2"; expected "2.0" or an "openapi" document)"},
      {"a number other than 2", R"({"swagger":3,"paths":{}})",
       R"(decode spec: swagger: unsupported version 3; expected "2.0" or an "openapi" document)"},
      {"YAML 2.0 unquoted",
       "swagger: 2.0\npaths:\n  /x:\n    get:\n      parameters:\n"
       "        - {name: n, in: query, type: integer}\n",
       "", R"({"properties":{"n":{"type":"integer"}},"type":"object"})"},
      {"openapi key wins over swagger",
       R"({"swagger":"1.2","openapi":"3.0.0","paths":{"/x":{"get":{"parameters":[
         {"name":"n","in":"query","type":"integer"}]}}}})",
       "", R"({"properties":{"n":{"description":"","type":"string"}},"type":"object"})"},
      {"null swagger counts as absent", R"({"swagger":null,"paths":{"/x":{"get":{}}}})", "",
       R"({"type":"object"})"},
      {"wrong kinds are the decoder's to mend",
       R"({"swagger":"2.0","parameters":[],"paths":{"/x":{"get":{"parameters":{}}}}})", "",
       R"({"type":"object"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with error text must fail with exactly that text; the rest must load exactly one
    // operation with the given schema.
    if (!c.error.empty()) {
      EXPECT_EQ(ParseError(c.doc), c.error);
      continue;
    }
    auto specs = MustParse(c.doc);
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].input_schema, c.schema);
  }
}

}  // namespace
}  // namespace korvel::specloader
