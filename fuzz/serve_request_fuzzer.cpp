// The request handling of `fpdscan serve` on any bytes: Beast's parser under the server's
// limits, then the server's own checks and routing. Whatever arrives, the answer is one of
// the statuses the server gives, an event stream only for /events, and an answer of 200 only
// for GET or HEAD of a known path.
//
// Input: the bytes of one request as they come off the connection; the low bit of the first
// byte chooses whether the server listens on loopback (and checks the Host field).
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "serve_inventory.h"
#include "serve_routes.h"

namespace {

const fpdcli::Inventory& Fixture() {
    static fpdcli::Inventory* inventory = [] {
        auto* inv = new fpdcli::Inventory;
        fpdcli::WatchEvent event;
        event.kind = '+';
        event.device.address = "10.77.0.2";
        event.device.serial = std::string("<b>\"\\\n\xff\xfe</b>'", 13);
        event.device.productCode = 229;
        inv->Apply(event, fpdcli::WallClock::now());
        return inv;
    }();
    return *inventory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace http = boost::beast::http;
    fpdcli::HttpRequestParser parser;
    fpdcli::LimitRequestParser(parser);
    boost::system::error_code ec;
    std::size_t used = 0;
    while (used < size && !parser.is_done()) {
        const std::size_t n =
            parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (ec == http::error::need_more) break;
        if (ec) break;
        if (n == 0) break;
        used += n;
    }
    if (ec && ec != http::error::need_more) {
        const unsigned status = fpdcli::ParseErrorStatus(ec);
        if (status != 400 && status != 413 && status != 431) std::abort();
        return 0;
    }
    if (!parser.is_header_done()) return 0;
    const bool loopbackOnly = size > 0 && (data[0] & 1) != 0;
    const auto answer =
        fpdcli::Route(parser.get(), Fixture(), fpdcli::ServerCounters{}, "1.0.0", loopbackOnly);
    if (answer.status == 421 && !loopbackOnly) std::abort();
    switch (answer.status) {
        case 200: {
            const auto method = parser.get().method();
            if (method != http::verb::get && method != http::verb::head) std::abort();
            const auto target = parser.get().target();
            const bool events = target.substr(0, target.find('?')) == "/events";
            if (answer.eventStream != events) std::abort();
            break;
        }
        case 400:
        case 404:
        case 405:
        case 414:
        case 421:
        case 431:
            if (answer.eventStream) std::abort();
            break;
        default:
            std::abort();
    }
    return 0;
}
