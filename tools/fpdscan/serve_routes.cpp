/*
 * Decides what an HTTP request gets and renders the inventory as JSON. LimitRequestParser and
 * ParseErrorStatus serve the parsing stage; Route then takes the parsed header, runs its refusals
 * in a fixed order and returns an HttpAnswer without sending anything itself. The JSON builders
 * each append to one string and nest: SnapshotJson joins the device and history lists, and
 * RoundJson reuses HistoryJson for its point. No state is kept between calls, and Route only reads
 * the inventory and counters it is given.
 */
#include "serve_routes.h"

#include <cstdio>

#include "json_writer.h"
#include "local_time.h"
#include "serve_page.h"

namespace fpdcli {

namespace http = boost::beast::http;

namespace {

double UnixSeconds(WallClock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Fixed to milliseconds, so a time 250 ms past second 1700000000 becomes 1700000000.250, a plain
// JSON number.
std::string UnixText(WallClock::time_point t) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", UnixSeconds(t));
    return text;
}

HttpAnswer Ok(const char* type, std::string body) {
    HttpAnswer answer;
    answer.contentType = type;
    answer.body = std::move(body);
    return answer;
}

// A status missing here still gives an answer, with the body "error", so a new refusal in Route
// needs its own case to say why.
const char* StatusText(unsigned status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "not found";
        case 405:
            return "method not allowed: only GET and HEAD are served";
        case 413:
            return "a request body is not accepted";
        case 414:
            return "request target too long";
        case 421:
            return "this server answers only to localhost and 127.0.0.1";
        case 431:
            return "request header too large";
        case 503:
            return "too many connections";
        default:
            return "error";
    }
}

}  // namespace

void LimitRequestParser(HttpRequestParser& parser) {
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser.body_limit(0);
}

unsigned ParseErrorStatus(const boost::system::error_code& error) {
    if (error == http::error::header_limit) return 431;
    // A body can be refused by the limit of 0 or by the empty body type itself, so both errors map
    // to 413.
    if (error == http::error::body_limit || error == http::error::unexpected_body) return 413;
    return 400;
}

HttpAnswer ErrorAnswer(unsigned status) {
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = std::string(StatusText(status)) + "\n";
    return answer;
}

std::string DevicesJson(const std::vector<InventoryEntry>& devices) {
    std::string out = "[";
    for (const auto& entry : devices) {
        // A length of 1 means only the opening bracket is there, so the first entry gets no comma
        // before it.
        if (out.size() > 1) out += ',';
        const char mark[2] = {entry.mark, '\0'};
        out += "{\"up\":";
        out += entry.up ? "true" : "false";
        out += ",\"mark\":" + JsonString(mark);
        out += ",\"marked_at\":" + JsonString(Rfc3339Time(entry.markedAt));
        out += ",\"first_seen\":" + JsonString(Rfc3339Time(entry.firstSeen));
        out += ",\"last_seen\":" + JsonString(Rfc3339Time(entry.lastSeen));
        out += ",\"device\":" + DeviceJsonLine(entry.device, JsonLineOptions{});
        out += '}';
    }
    out += ']';
    return out;
}

std::string AdaptersJson(const std::optional<std::vector<LocalAddress>>& adapters) {
    // null says that no adapter list was obtained; a list without entries gives [] instead.
    if (!adapters) return "null";
    std::string out = "[";
    for (const auto& a : *adapters) {
        if (out.size() > 1) out += ',';
        out += "{\"interface\":" + JsonString(a.adapter) +
               ",\"local_address\":" + JsonString(a.address) + ",\"mask\":" + JsonString(a.mask) +
               "}";
    }
    out += ']';
    return out;
}

std::string HistoryJson(const std::vector<HistoryPoint>& history) {
    std::string out = "[";
    for (const auto& p : history) {
        if (out.size() > 1) out += ',';
        out += "[" + UnixText(p.time) + "," + std::to_string(p.network) + "," +
               std::to_string(p.usb) + "]";
    }
    out += ']';
    return out;
}

std::string SnapshotJson(const Inventory& inventory) {
    return "{\"devices\":" + DevicesJson(inventory.Devices()) +
           ",\"history\":" + HistoryJson(inventory.History()) + "}";
}

std::string RoundJson(WallClock::time_point now, const std::vector<HistoryPoint>& lastPoint,
                      const std::vector<FoundDevice>& stale) {
    std::string out = "{\"time\":" + JsonString(Rfc3339Time(now));
    // "point" has the shape of the history, a list of [seconds,network,usb]: one point gives
    // [[1700000000.250,3,1]] and none gives [].
    out += ",\"point\":" + HistoryJson(lastPoint);
    out += ",\"stale\":[";
    bool first = true;
    for (const auto& d : stale) {
        if (!first) out += ',';
        first = false;
        if (d.source == DeviceSource::Network)
            out += "{\"address\":" + JsonString(d.address) + ",\"serial\":" + JsonString(d.serial) +
                   "}";
        else
            out += "{\"name\":" + JsonString(d.name) + "}";
    }
    out += "]}";
    return out;
}

bool IsLoopbackHost(boost::beast::string_view host) {
    const auto colon = host.rfind(':');
    if (colon != boost::beast::string_view::npos) {
        const auto port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != boost::beast::string_view::npos)
            return false;
        host = host.substr(0, colon);
    }
    if (host == "localhost") return true;
    // A dotted address of 127.0.0.0/8: four numbers of at most three digits, the first 127.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 2, digits = 0;  // "127" and the one after its dot
    for (std::size_t i = 4; i < host.size(); ++i) {
        const char ch = host[i];
        if (ch == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (ch >= '0' && ch <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 4 && digits > 0;
}

HttpAnswer Route(const HttpRequest& request, const Inventory& inventory,
                 const ServerCounters& counters, const std::string& version,
                 bool loopbackHostOnly) {
    std::size_t fields = 0;
    for (auto it = request.begin(); it != request.end(); ++it)
        if (++fields > kMaxHeaderFields) return ErrorAnswer(431);
    // A request without a Host field yields an empty name here, which is no loopback name, so it
    // gets 421 as well.
    if (loopbackHostOnly && !IsLoopbackHost(request[http::field::host])) return ErrorAnswer(421);
    const auto target = request.target();
    if (target.size() > kMaxTargetBytes) return ErrorAnswer(414);
    // Origin form only: an absolute URI or '*' asks for a proxy this is not.
    if (target.empty() || target[0] != '/') return ErrorAnswer(400);
    // Without a '?' find returns npos and substr keeps the whole target; /metrics?x=1 is routed as
    // /metrics.
    const auto pathView = target.substr(0, target.find('?'));
    const std::string path(pathView.data(), pathView.size());
    // Must name every path answered below: a POST to one left out would get 404 instead of 405
    // with its Allow field.
    const bool known = path == "/" || path == "/app.js" || path == "/events" ||
                       path == "/api/devices" || path == "/api/adapters" || path == "/metrics";
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        HttpAnswer answer = ErrorAnswer(known ? 405 : 404);
        if (known) answer.allow = "GET, HEAD";
        return answer;
    }
    if (path == "/") return Ok("text/html; charset=utf-8", PageHtml());
    if (path == "/app.js") return Ok("text/javascript; charset=utf-8", PageScript());
    if (path == "/api/devices")
        return Ok("application/json", DevicesJson(inventory.Devices()));
    if (path == "/api/adapters")
        return Ok("application/json", AdaptersJson(inventory.Adapters()));
    if (path == "/metrics")
        return Ok("text/plain; version=0.0.4; charset=utf-8",
                  MetricsText(inventory, counters, version));
    if (path == "/events") {
        // Has no body: eventStream tells the caller to turn the connection into a stream.
        HttpAnswer answer;
        answer.contentType = "text/event-stream";
        answer.eventStream = true;
        return answer;
    }
    return ErrorAnswer(404);
}

}  // namespace fpdcli
