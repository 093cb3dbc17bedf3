/*
 * Checks how one HTTP request is answered by calling the routing function directly, with no socket
 * and no running server. A request is built in memory and passed to Route with an empty inventory,
 * and the tests read the status, content type, body and allowed methods of the result. The first
 * test covers the Host field and the flag that limits answers to loopback names; the second keeps
 * a valid Host and varies method and target.
 */
#include "serve_routes.h"

#include <gtest/gtest.h>

namespace fpdcli {
namespace {

namespace http = boost::beast::http;

// A null host leaves the field out altogether, which is a different case from a field with an
// empty value.
HttpRequest Request(http::verb verb, const std::string& target, const char* host) {
    HttpRequest request{verb, target, 11};
    if (host != nullptr) request.set(http::field::host, host);
    return request;
}

TEST(ServeRoutes, OnLoopbackOnlyLoopbackNamesAreAnswered) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.0.0.1:9277", true},   {"localhost:9277", true},
        {"127.1.2.3", true},        {"localhost", true},        {"", false},
        {"127.0.0.1.evil.example", false}, {"evil.example", false}, {"127.0.0", false},
        {"127.0.0.1:", false},      {"127.0.0.1:99999x", false}, {"127.0..1", false},
        {"127.0.0.1234", false},    {"10.77.0.1", false},       {"[::1]:9277", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;

    const Inventory inventory;
    const auto answer = [&](const char* host, bool loopbackOnly) {
        return Route(Request(http::verb::get, "/api/devices", host), inventory, {}, "1", loopbackOnly)
            .status;
    };
    EXPECT_EQ(answer("rebound.example:9277", true), 421u);
    EXPECT_EQ(answer(nullptr, true), 421u);
    EXPECT_EQ(answer("127.0.0.1:9277", true), 200u);
    EXPECT_EQ(answer("workstation-7.imaging:9277", false), 200u) << "by name on a network";
}

TEST(ServeRoutes, OnlyGetAndHeadOfKnownPathsAreServed) {
    const Inventory inventory;
    const auto route = [&](http::verb verb, const std::string& target) {
        return Route(Request(verb, target, "127.0.0.1"), inventory, {}, "1", true);
    };
    EXPECT_EQ(route(http::verb::get, "/").contentType, "text/html; charset=utf-8");
    EXPECT_EQ(route(http::verb::head, "/metrics?x=1").status, 200u);
    EXPECT_TRUE(route(http::verb::get, "/events").eventStream);
    EXPECT_EQ(route(http::verb::post, "/metrics").status, 405u);
    EXPECT_EQ(route(http::verb::post, "/metrics").allow, "GET, HEAD");
    // The path is judged before the method: PUT on an unknown path gives 404, while POST on a
    // known one gives 405.
    EXPECT_EQ(route(http::verb::put, "/nothing").status, 404u);
    EXPECT_EQ(route(http::verb::get, "/metrics/").status, 404u);
    EXPECT_EQ(route(http::verb::get, "*").status, 400u);
    // The leading slash makes this target kMaxTargetBytes + 1 long, one byte over the limit.
    EXPECT_EQ(route(http::verb::get, "/" + std::string(kMaxTargetBytes, 'a')).status, 414u);
    EXPECT_EQ(route(http::verb::get, "/api/devices").body, "[]");
}

}  // namespace
}  // namespace fpdcli
