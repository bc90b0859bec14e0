// An agent's whole session through the built binary against the fake
// upstream: search, describe, a call that keeps failing and gets more help
// each time, a success, then the operations loaded as native tools, called
// directly and unloaded again. Every answer is compared byte for byte.
#include <string>
#include <vector>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

namespace bj = boost::json;

constexpr char kDocument[] = R"({
  "openapi": "3.0.3",
  "info": {"title": "Shop", "version": "1"},
  "paths": {
    "/orders": {"get": {
      "operationId": "listOrders", "tags": ["orders"],
      "summary": "List orders.", "description": "Newest first.",
      "parameters": [
        {"name": "status", "in": "query", "required": true, "description": "filter by status",
         "schema": {"type": "string", "enum": ["open", "closed"]}},
        {"name": "limit", "in": "query", "schema": {"type": "integer"}},
        {"name": "X-Trace", "in": "header", "schema": {"type": "string"}}]}},
    "/customers/{customerId}/orders": {
      "parameters": [{"name": "customerId", "in": "path", "description": "the customer's id",
                      "schema": {"type": "string"}}],
      "post": {
        "operationId": "createOrder", "tags": ["orders"],
        "summary": "Place an order.",
        "description": "Reserves stock.\nFails when an item is out of stock.",
        "parameters": [{"name": "dryRun", "in": "query", "schema": {"type": "boolean"}}],
        "requestBody": {"content": {"application/json": {
          "schema": {"$ref": "#/components/schemas/NewOrder"}}}}}},
    "/customers/{customerId}": {"get": {
      "tags": ["customers"], "summary": "Show a customer.",
      "parameters": [{"$ref": "#/components/parameters/CustomerId"}]}}
  },
  "components": {
    "parameters": {"CustomerId": {"name": "customerId", "in": "path", "schema": {"type": "string"}}},
    "schemas": {
      "NewOrder": {"type": "object", "required": ["items"], "properties": {
        "items": {"type": "array", "items": {"$ref": "#/components/schemas/Item"}},
        "note": {"type": "string", "description": "free text for the packer\nshown on the slip"},
        "priority": {"enum": [1, 2.5]}}},
      "Item": {"type": "object", "required": ["sku"], "properties": {
        "sku": {"type": "string"}, "quantity": {"type": "integer"}}}
    }
  }
})";

// What the agent is told about createOrder, worked out from the document:
// properties sorted, the body flattened from NewOrder, Item copied into the
// definitions because items refers to it.
const std::string kCreateOrderSignature =
    "createOrder  (POST /customers/{customerId}/orders)\n"
    "Place an order.\n"
    "Arguments:\n"
    "  customerId: string (required) \u2014 the customer's id\n"
    "  dryRun: boolean\n"
    "  items: Item[] (required)\n"
    "  note: string \u2014 free text for the packer\n"
    "  priority: {1|2.5}\n";

constexpr char kCreateOrderSchema[] = R"({
  "definitions": {
    "Item": {
      "properties": {
        "quantity": {
          "type": "integer"
        },
        "sku": {
          "type": "string"
        }
      },
      "required": [
        "sku"
      ],
      "type": "object"
    }
  },
  "properties": {
    "customerId": {
      "description": "the customer's id",
      "type": "string"
    },
    "dryRun": {
      "type": "boolean"
    },
    "items": {
      "items": {
        "$ref": "#/definitions/Item"
      },
      "type": "array"
    },
    "note": {
      "description": "free text for the packer\nshown on the slip",
      "type": "string"
    },
    "priority": {
      "enum": [
        1,
        2.5
      ]
    }
  },
  "required": [
    "customerId",
    "items"
  ],
  "type": "object"
})";

constexpr char kCreateOrderExample[] = R"({
  "customerId": "...",
  "items": [
    {
      "quantity": 0,
      "sku": "..."
    }
  ]
})";

const std::string kCreateOrderFull = kCreateOrderSignature + "\nSchema:\n" + kCreateOrderSchema +
                                     "\n\nExample arguments:\n" + kCreateOrderExample + "\n";

const std::string kHint =
    "\n\nHint: call describeOperation(\"createOrder\") to see the arguments, or "
    "describeOperation(\"createOrder\", \"full\") for the full schema.";

const std::string kOutOfStock = "[OUT_OF_STOCK] Only 2 of sku-1 left \u2014 Order at most 2";

// listOrders as a native tool: its description and its input schema exactly
// as stored (compact, keys in ascending order).
constexpr char kListOrdersDescription[] = "List orders.\n\nNewest first.";
constexpr char kListOrdersSchema[] =
    R"({"properties":{"X-Trace":{"type":"string"},"limit":{"type":"integer"},"status":{"description":"filter by status",)"
    R"("enum":["open","closed"],"type":"string"}},"required":["status"],"type":"object"})";

class AgentSession : public ::testing::Test {
 protected:
  void SetUp() override {
    up_.SetDocument(kDocument);
    up_.Handle("POST", "/customers/c-7/orders",
               [](const httplib::Request& req, httplib::Response& res) {
                 if (req.body.empty()) {
                   res.status = 400;
                   res.set_content(R"({"code":"BAD_REQUEST","message":"items are required"})",
                                   "application/json");
                 } else if (req.body.find(R"("quantity":5)") != std::string::npos) {
                   res.status = 422;
                   res.set_content(R"({"code":"OUT_OF_STOCK","message":"Only 2 of sku-1 left",)"
                                   R"("suggestion":"Order at most 2"})",
                                   "application/json");
                 } else {
                   res.status = 201;
                   res.set_content(R"({"id":"o-1","status":"open"})", "application/json");
                 }
               });
    up_.Handle("GET", "/orders", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"([{"id":"o-1"}])", "application/json");
    });
    p_ = StartServer(up_.url());
    ASSERT_TRUE(p_);
    ASSERT_TRUE(p_->WaitForStderr("connected to")) << p_->Stderr();
    Initialize(*p_);
  }

  // Calls a tool and returns its answer; the id counts up by itself.
  Answer Call(const std::string& tool, const std::string& arguments) {
    return Exchange(*p_, ++id_, "tools/call",
                    R"({"name":")" + tool + R"(","arguments":)" + arguments + "}");
  }

  // A call that changes the tool list: exactly one notification arrives,
  // possibly after the answer.
  Answer CallChangingTools(const std::string& tool, const std::string& arguments) {
    Answer a = Call(tool, arguments);
    if (a.list_changes == 0) {
      bj::value m = ReadMessage(*p_);
      EXPECT_EQ(bj::serialize(m),
                R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
      a.list_changes = 1;
    }
    return a;
  }

  // The answer to tools/list.
  Answer ListTools() {
    Answer a = Exchange(*p_, ++id_, "tools/list", "{}");
    EXPECT_EQ(a.list_changes, 0);
    return a;
  }

  // The requests of one method that reached the upstream, dropping the
  // description fetches.
  std::vector<FakeUpstream::Recorded> Requests(const std::string& method) {
    std::vector<FakeUpstream::Recorded> out;
    for (auto& r : up_.requests()) {
      if (r.method == method && r.path != "/openapi.json") out.push_back(r);
    }
    return out;
  }

  FakeUpstream up_;
  std::unique_ptr<Subprocess> p_;
  int id_ = 0;
};

// The names of the tools in a tools/list answer, in the order listed.
std::vector<std::string> Names(const Answer& list) {
  std::vector<std::string> names;
  for (const bj::value& t : list.message.at("result").at("tools").as_array()) {
    names.emplace_back(t.at("name").as_string());
  }
  return names;
}

// Expected text and error flag of one answer.
void ExpectAnswer(const Answer& a, const std::string& text, bool is_error) {
  EXPECT_EQ(a.text, text);
  EXPECT_EQ(a.is_error, is_error) << a.text;
  EXPECT_EQ(a.list_changes, 0) << a.text;
}

TEST_F(AgentSession, SearchDescribeCallLoadCallUnload) {
  // Discovery.
  ExpectAnswer(Call("searchOperations", "{}"),
               "3 operations in 2 categories. Call searchOperations with a category or query to "
               "drill in.\n\nCategories:\n  customers (1)\n  orders (2)\n",
               false);
  // Ranked: both match "order"; the shorter name and path come first.
  ExpectAnswer(
      Call("searchOperations", R"({"query":" ORDER "})"),
      "2 operation(s):\n"
      "  listOrders \u2014 GET /orders \u2014 List orders.\n"
      "  createOrder \u2014 POST /customers/{customerId}/orders \u2014 Place an order.\n"
      "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.",
      false);

  // Describing: unknown names, then the signature, then everything.
  ExpectAnswer(Call("describeOperation", R"({"name":"order"})"),
               "Unknown operation \"order\". Use searchOperations to find it. "
               "Did you mean: createOrder, listOrders?",
               true);
  ExpectAnswer(Call("describeOperation", R"({"name":"ship"})"),
               "Unknown operation \"ship\". Use searchOperations to find it.", true);
  ExpectAnswer(Call("describeOperation", R"({"name":" createOrder "})"), kCreateOrderSignature,
               false);
  ExpectAnswer(Call("describeOperation", R"({"name":"createOrder","detail":"full"})"),
               kCreateOrderFull, false);

  // Three failures in a row, each with more help. The first never reaches
  // the upstream; the next two are its structured 422 answer. Strings are
  // coerced on the way: dryRun to a boolean, items from JSON text with the
  // quantity made an integer.
  ExpectAnswer(Call("callOperation", R"({"name":"createOrder","arguments":{"customerId":"c-7"}})"),
               "missing required argument(s): items" + kHint, true);
  EXPECT_TRUE(Requests("POST").empty());
  const std::string too_many =
      R"({"name":"createOrder","arguments":{"customerId":"c-7","dryRun":"False",)"
      R"("items":"[{\"sku\":\"sku-1\",\"quantity\":\" 5 \"}]"}})";
  ExpectAnswer(Call("callOperation", too_many),
               kOutOfStock + "\n\n--- arguments ---\n" + kCreateOrderSignature, true);
  ExpectAnswer(Call("callOperation", too_many),
               kOutOfStock + "\n\n--- full schema ---\n" + kCreateOrderFull, true);
  auto posts = Requests("POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].target, "/customers/c-7/orders?dryRun=false");
  EXPECT_EQ(posts[0].body, R"({"items":[{"quantity":5,"sku":"sku-1"}]})");

  // A success passes the upstream's answer through and resets the help.
  ExpectAnswer(Call("callOperation",
                    R"({"name":"createOrder","arguments":{"customerId":"c-7",)"
                    R"("items":[{"sku":"sku-1","quantity":2}],"note":"ring <twice> & wait"}})"),
               "{\n  \"id\": \"o-1\",\n  \"status\": \"open\"\n}", false);
  posts = Requests("POST");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[2].target, "/customers/c-7/orders");
  EXPECT_EQ(
      posts[2].body,
      R"({"items":[{"quantity":2,"sku":"sku-1"}],"note":"ring \u003ctwice\u003e \u0026 wait"})");
  auto content_type = posts[2].headers.find("Content-Type");
  ASSERT_NE(content_type, posts[2].headers.end());
  EXPECT_EQ(content_type->second, "application/json");
  ExpectAnswer(Call("callOperation", R"({"name":"createOrder","arguments":{"customerId":"c-7"}})"),
               "missing required argument(s): items" + kHint, true);

  // Loading the category: one notification, and the tools appear with their
  // own descriptions and schemas.
  Answer loaded =
      CallChangingTools("loadToolset", R"({"categories":"orders","operations":["nope"]})");
  EXPECT_EQ(loaded.text,
            "Loaded 2 operation(s) as native tools: createOrder, listOrders.\n"
            "They now appear in your tool list with full typed schemas; call them directly. If "
            "your tool list does not show them, call them with callOperation.\n"
            "Unknown (skipped): nope.\n"
            "2 operation(s) loaded in total. Call unloadToolset to remove them.");
  EXPECT_FALSE(loaded.is_error);
  EXPECT_EQ(loaded.list_changes, 1);
  Answer list = ListTools();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"callOperation", "createOrder",
                                                   "describeOperation", "listOrders", "loadToolset",
                                                   "searchOperations", "unloadToolset"}));
  const bj::array& tools = list.message.at("result").at("tools").as_array();
  ASSERT_EQ(tools.size(), 7u);
  EXPECT_EQ(tools[1].at("description"),
            "Place an order.\n\nReserves stock.\nFails when an item is out of stock.");
  EXPECT_EQ(tools[3].at("description"), kListOrdersDescription);
  EXPECT_EQ(
      tools[3].at("annotations"),
      (bj::object{{"idempotentHint", true}, {"openWorldHint", true}, {"readOnlyHint", true}}));
  EXPECT_EQ(tools[1].at("annotations"), (bj::object{{"destructiveHint", false},
                                                    {"idempotentHint", false},
                                                    {"openWorldHint", true},
                                                    {"readOnlyHint", false}}));
  // The schemas go out as stored: compact, members in their stored order.
  EXPECT_NE(list.line.find(std::string(R"("inputSchema":)") + kListOrdersSchema + ","),
            std::string::npos)
      << list.line;
  EXPECT_NE(list.line.find(R"("inputSchema":)" + *json::Compact(kCreateOrderSchema) + ","),
            std::string::npos)
      << list.line;
  ExpectAnswer(Call("loadToolset", R"({"operations":["listOrders"]})"),
               "No new tools loaded.\nAlready loaded: listOrders.\n"
               "2 operation(s) loaded in total. Call unloadToolset to remove them.",
               false);

  // Native calls: arguments coerced, no required check, no help, no count.
  ExpectAnswer(Call("listOrders", R"({"status":"open","limit":"2"})"),
               "[\n  {\n    \"id\": \"o-1\"\n  }\n]", false);
  auto gets = Requests("GET");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].target, "/orders?limit=2&status=open");
  ExpectAnswer(Call("createOrder", R"({"customerId":"c-7"})"), "[BAD_REQUEST] items are required",
               true);
  posts = Requests("POST");
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[3].body, "");
  // The count went on from the failure before the load: signature now.
  ExpectAnswer(Call("callOperation", R"({"name":"createOrder","arguments":{"customerId":"c-7"}})"),
               "missing required argument(s): items\n\n--- arguments ---\n" + kCreateOrderSignature,
               true);

  // Unloading, one notification each time something goes.
  Answer one = CallChangingTools("unloadToolset", R"({"operations":["listOrders","nope"]})");
  EXPECT_EQ(one.text, "Unloaded 1 operation(s): listOrders. 1 still loaded.");
  EXPECT_FALSE(one.is_error);
  Answer rest = CallChangingTools("unloadToolset", R"({"all":"TRUE","operations":["listOrders"]})");
  EXPECT_EQ(rest.text, "Unloaded 1 operation(s): createOrder. 0 still loaded.");
  ExpectAnswer(Call("unloadToolset", R"({"all":true})"),
               "Nothing to unload (none of the selected operations were loaded).", false);
  EXPECT_EQ(Names(ListTools()),
            (std::vector<std::string>{"callOperation", "describeOperation", "loadToolset",
                                      "searchOperations", "unloadToolset"}));
  Answer gone = Call("listOrders", R"({"status":"open"})");
  EXPECT_EQ(bj::serialize(gone.message.at("error")),
            R"({"code":-32602,"message":"tool 'listOrders' not found: tool not found"})");

  p_->CloseStdin();
  EXPECT_EQ(p_->Wait(), 0);
}

// An operation named like a meta-tool is loaded under an alias beside it, so
// loading and unloading it leave the meta-tool in place.
TEST(AgentSessionE2E, OperationNamedLikeAMetaToolGetsAnAlias) {
  FakeUpstream up;
  up.SetDocument(R"({"paths":{"/find":{"get":{"operationId":"searchOperations",
    "summary":"Find things upstream.","tags":["misc"]}}}})");
  up.Handle("GET", "/find", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("found upstream", "text/plain");
  });
  auto p = StartServer(up.url());
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to")) << p->Stderr();
  Initialize(*p);

  Answer load = Exchange(*p, 1, "tools/call",
                         R"({"name":"loadToolset","arguments":{"operations":"searchOperations"}})");
  EXPECT_EQ(load.text,
            "Loaded 1 operation(s) as native tools: searchOperations_8013cc2b.\n"
            "They now appear in your tool list with full typed schemas; call them directly. If "
            "your tool list does not show them, call them with callOperation.\n"
            "1 operation(s) loaded in total. Call unloadToolset to remove them.");
  int changes = load.list_changes;
  Answer list = Exchange(*p, 2, "tools/list", "{}");
  changes += list.list_changes;
  const bj::array& tools = list.message.at("result").at("tools").as_array();
  ASSERT_EQ(tools.size(), 6u);
  EXPECT_EQ(tools[3].at("name"), "searchOperations");
  EXPECT_EQ(tools[4].at("name"), "searchOperations_8013cc2b");
  EXPECT_EQ(tools[4].at("description"), "Find things upstream.");
  EXPECT_EQ(bj::serialize(tools[4].at("inputSchema")), R"({"type":"object"})");
  Answer call =
      Exchange(*p, 3, "tools/call", R"({"name":"searchOperations_8013cc2b","arguments":{}})");
  changes += call.list_changes;
  EXPECT_EQ(call.text, "found upstream");

  Answer unload =
      Exchange(*p, 4, "tools/call", R"({"name":"unloadToolset","arguments":{"all":true}})");
  changes += unload.list_changes;
  EXPECT_EQ(unload.text, "Unloaded 1 operation(s): searchOperations_8013cc2b. 0 still loaded.");
  list = Exchange(*p, 5, "tools/list", "{}");
  changes += list.list_changes;
  std::vector<std::string> names;
  for (const bj::value& t : list.message.at("result").at("tools").as_array()) {
    names.emplace_back(t.at("name").as_string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"callOperation", "describeOperation", "loadToolset",
                                             "searchOperations", "unloadToolset"}));
  // Both changes were announced; the notifier writes them on its own
  // thread, so either may still be on its way.
  while (changes < 2) {
    EXPECT_EQ(bj::serialize(ReadMessage(*p)),
              R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    ++changes;
  }
  EXPECT_EQ(changes, 2);
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
}

}  // namespace
}  // namespace korvel::testing
