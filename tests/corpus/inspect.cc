// korvel-inspect: loads one API description through the specloader, as the
// server does, and prints one compact JSON line per operation it yields, for
// the corpus check that compares them with the document itself.
//
// Each line: {"name","method","path","path_params","query_params",
// "input_schema" (the stored schema, as a JSON object),"body":{"format",
// "whole_argument","file_fields"}}. With --inline-refs the schema is the one
// KORVEL_SCHEMA_REFS=inline lists, references inlined. With --native it is
// the schema the operation's native tool lists (references kept), and with
// --native-inline the one it lists under KORVEL_SCHEMA_REFS=inline. With
// --examples each line has "example" too: the example arguments
// describeOperation shows. A
// description that fails to load prints {"error":<message>} and exits 1; an
// unreadable file exits 2.
#include <boost/json.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "catalog/argument_names.h"
#include "catalog/schema_node.h"
#include "metatools/describe.h"
#include "metatools/native_tool.h"
#include "specloader/inline_refs.h"
#include "specloader/parse.h"

namespace {

using korvel::specloader::BodyFormat;
using korvel::specloader::ParamIn;
using korvel::specloader::ParamNames;
using korvel::specloader::ToolSpec;

boost::json::array Names(const auto& names) {
  boost::json::array out;
  for (const auto& name : names) out.emplace_back(name);
  return out;
}

std::string_view FormatName(BodyFormat format) {
  switch (format) {
    case BodyFormat::kForm:
      return "form";
    case BodyFormat::kMultipart:
      return "multipart";
    case BodyFormat::kJSON:
      break;
  }
  return "json";
}

// Inlined schemas nest deeper than the parser's default allows.
const boost::json::parse_options kDeep = {.max_depth = 4096};

enum class Mode { kStored, kInlineRefs, kNative, kNativeInline, kExamples };

// The modes and the flags that select them.
constexpr std::pair<std::string_view, Mode> kModes[] = {{"--inline-refs", Mode::kInlineRefs},
                                                        {"--native", Mode::kNative},
                                                        {"--native-inline", Mode::kNativeInline},
                                                        {"--examples", Mode::kExamples}};

// The operation of spec as an index holds it, argument aliases included.
korvel::catalog::Operation OperationOf(const ToolSpec& spec) {
  korvel::catalog::Operation op{
      .spec = spec,
      .schema = korvel::catalog::DecodeSchemaRoot(spec.input_schema.Text()),
      .tool_name = spec.name};
  op.argument_aliases = korvel::catalog::ArgumentAliasesOf(op.schema);
  return op;
}

boost::json::object Line(const ToolSpec& spec, Mode mode) {
  std::string schema = spec.input_schema.Text();
  if (mode == Mode::kInlineRefs) schema = korvel::specloader::InlineReferences(schema).value();
  if (mode == Mode::kNative || mode == Mode::kNativeInline) {
    schema = korvel::metatools::NativeSchema(OperationOf(spec), mode == Mode::kNativeInline);
  }
  boost::json::object line = {
      {"name", spec.name},
      {"method", spec.method},
      {"path", spec.path},
      {"path_params", Names(ParamNames(spec.params, ParamIn::kPath))},
      {"query_params", Names(ParamNames(spec.params, ParamIn::kQuery))},
      {"input_schema", boost::json::parse(schema, {}, kDeep)},
      {"body",
       {{"format", FormatName(spec.body.format)},
        {"whole_argument", spec.body.whole_argument},
        {"file_fields", Names(spec.body.file_fields)}}},
  };
  if (mode == Mode::kExamples) {
    line["example"] =
        boost::json::parse(korvel::metatools::ExampleArgs(OperationOf(spec)), {}, kDeep);
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::kStored;
  for (const auto& [flag, flag_mode] : kModes) {
    if (argc == 3 && std::string_view(argv[1]) == flag) mode = flag_mode;
  }
  if (argc != 2 && mode == Mode::kStored) {
    std::cerr << "usage: korvel-inspect [--inline-refs | --native | --native-inline | --examples] "
                 "DESCRIPTION\n";
    return 2;
  }
  const char* file = argv[argc - 1];
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    std::cerr << file << ": cannot read\n";
    return 2;
  }
  auto specs = korvel::specloader::Parse(bytes.str());
  if (!specs) {
    std::cout << boost::json::serialize(boost::json::object{{"error", specs.error().message()}})
              << "\n";
    return 1;
  }
  for (const ToolSpec& spec : *specs) {
    std::cout << boost::json::serialize(Line(spec, mode)) << "\n";
  }
  return 0;
}
