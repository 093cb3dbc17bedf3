// The requests `fpdscan serve` answers, and what it refuses: it serves only GET and HEAD of a
// fixed set of paths, with no body, so nothing over HTTP can change or trigger anything. The
// limits on a request are set on Beast's parser here and checked again on the parsed header,
// so that the fuzz target drives the same checks as the server.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_ROUTES_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_ROUTES_H

#include <boost/beast/http.hpp>

#include <cstddef>
#include <string>

#include "serve_inventory.h"
#include "serve_metrics.h"

namespace fpdcli {

constexpr std::size_t kMaxHeaderBytes = 8192;  // request line and header fields together
constexpr std::size_t kMaxHeaderFields = 64;
constexpr std::size_t kMaxTargetBytes = 1024;

using HttpRequest = boost::beast::http::request<boost::beast::http::empty_body>;
using HttpRequestParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

// Sets the limits on a parser for one request. The empty body refuses any body.
void LimitRequestParser(HttpRequestParser& parser);

struct HttpAnswer {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    bool eventStream = false;  // /events: the connection becomes an event stream
    std::string allow;         // the Allow field of a 405
};

// The status of a parse failure: 431 for a header over the size limit, 413 for a body, else
// 400.
unsigned ParseErrorStatus(const boost::system::error_code& error);

// An error answer with a one-line text body.
HttpAnswer ErrorAnswer(unsigned status);

// Whether a Host field names this machine by a loopback name: "localhost" or an address of
// 127.0.0.0/8, with or without a port. A server on loopback answers nothing else, so that a
// web page elsewhere cannot read it through a name it rebinds to 127.0.0.1.
bool IsLoopbackHost(boost::beast::string_view host);

// The answer to a parsed request; `loopbackHostOnly` refuses (421) a Host field that is not
// a loopback name.
HttpAnswer Route(const HttpRequest& request, const Inventory& inventory,
                 const ServerCounters& counters, const std::string& version,
                 bool loopbackHostOnly);

// The JSON documents of the API, also sent on /events.
std::string DevicesJson(const std::vector<InventoryEntry>& devices);
std::string AdaptersJson(const std::optional<std::vector<LocalAddress>>& adapters);
std::string HistoryJson(const std::vector<HistoryPoint>& history);
// The first event of a stream: {"devices":[...],"history":[...]}.
std::string SnapshotJson(const Inventory& inventory);
// A round's end: {"time":..,"network":N,"usb":N,"stale":[{"address":..,"serial":..},...]}
// with the present devices that missed the round (USB devices by "name").
std::string RoundJson(WallClock::time_point now, const std::vector<HistoryPoint>& lastPoint,
                      const std::vector<FoundDevice>& stale);

}  // namespace fpdcli

#endif
