// Paging: which of an operation's arguments page through its results, and
// which argument values a response gives for its next page, so that an
// agent never needs to read headers to page.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "http/http_client.h"
#include "results/json_outline.h"

namespace korvel::results {

// An argument and its value as text.
using ArgumentValues = std::vector<std::pair<std::string, std::string>>;

// Whether the body's list goes on after its last item (has_more), so that
// the item an agent saw last is where it goes on from.
bool GoesOnAfterLastItem(const Outline& body);

// The names among names that page (page, per_page, limit, offset, cursor,
// after, starting_after, pageToken, page_token, next_token and the like,
// whatever their case or separators), ascending.
std::vector<std::string> PagingArguments(const std::vector<std::string>& names);

// The arguments for the next page, as the response tells them: a Link field
// with rel="next" (the query arguments of its URL whose values differ from
// this call's args), or in body (a top-level object; null when the body is
// not JSON) a next URL (next, next_page, nextLink, links.next, ...), a
// cursor (next_cursor, nextPageToken, next_token, response_metadata.
// next_cursor, ...), or has_more with the id of the last item of its list.
// A cursor goes into the first of the operation's paging arguments that
// takes one (cursor, after, page_token, ...; starting_after first for
// has_more), else under a usual name. Empty when the response tells of no
// next page.
ArgumentValues NextPage(const http::HttpResponse& resp, const Outline* body,
                        const std::vector<std::string>& paging, const boost::json::object& args);

}  // namespace korvel::results
