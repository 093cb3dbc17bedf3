/*
 * Answers HTTP requests and feeds event streams from one background thread that runs the
 * io_context. Each accepted socket becomes a Connection, which reads a request, passes it to
 * Route, and then reads the next one, closes or turns into an event stream. Pending handlers own
 * their connection through a shared_ptr, while the list of streams holds weak pointers. Events
 * from outside are posted to the server's thread, so connections and the stream list need no lock.
 * Listen has to succeed before Start, because accepting on a closed acceptor ends at once.
 */
#include "serve_http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "serve_page.h"
#include "serve_routes.h"
#include "serve_sse.h"

namespace fpdcli {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Sent as raw bytes because a stream has no length and lasts until the connection closes. The
// retry field asks the client to wait 2000 ms before it reconnects.
constexpr const char kStreamHead[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n"
    "retry: 2000\n\n";

class Connection;

}  // namespace

// The order of the members matters: destroying io can destroy connections, and their destructor
// still writes to the connection count, so that field has to be declared before io.
struct HttpServerCore {
    HttpServerCore(const Inventory& inv, std::string ver, ServeLimits lim)
        : inventory(inv), version(std::move(ver)), limits(lim), acceptor(io) {}

    // Not owned; requests read it on the server's thread, so it must outlive the server.
    const Inventory& inventory;
    const std::string version;
    const ServeLimits limits;
    // The counters are raised on the server's thread and may be read from another one through
    // HttpServer::Counters, hence atomic.
    std::atomic<std::uint64_t> eventsDropped{0};
    std::atomic<std::uint64_t> connectionsRefused{0};
    std::atomic<std::uint64_t> badRequests{0};
    // Touched on the server's thread only.
    std::size_t connections = 0;
    std::vector<std::weak_ptr<Connection>> streams;
    // Destroyed first, with every handler and connection it still holds.
    net::io_context io{1};
    // Uses io, so it is declared after it and destroyed before it.
    tcp::acceptor acceptor;
    std::thread thread;
    bool started = false;
    bool loopback = false;  // listening on 127.0.0.0/8: Host must name loopback too

    // The three loads are separate, so the values can come from slightly different moments.
    ServerCounters Counters() const {
        ServerCounters c;
        c.eventsDropped = eventsDropped.load();
        c.connectionsRefused = connectionsRefused.load();
        c.badRequests = badRequests.load();
        return c;
    }

    void Accept();
    void Publish(const EventMessage& message);
    std::size_t LiveStreams();
};

namespace {

// Must be owned by a shared_ptr before Start, since each handler takes shared_from_this to keep
// the connection alive. At most one write is outstanding: Answer reads again only after its write
// ends, and a stream is guarded by m_writing.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServerCore& core)
        : m_stream(std::move(socket)), m_core(core), m_buffer(kMaxHeaderBytes + 1024) {
        ++m_core.connections;
    }
    // Runs when the last handler lets go, which can be after Close; until then the connection
    // counts against maxConnections.
    ~Connection() { --m_core.connections; }

    void Start() { ReadRequest(); }

    // An event for this stream; dropped when the client lags.
    void Offer(const EventMessage& message) {
        if (m_closed) return;
        if (!m_queue.Push(message)) {
            ++m_core.eventsDropped;
            return;
        }
        // A write under way goes on to the new message when it completes; a second write at the
        // same time could mix the bytes of both.
        if (!m_writing) WriteNext();
    }

private:
    void ReadRequest() {
        // A parser takes a single message, so each request gets a new one. m_buffer is kept, as it
        // may already hold the start of the next request.
        m_parser.emplace();
        LimitRequestParser(*m_parser);
        // The deadline includes the wait for the first byte, so an idle kept-alive connection also
        // ends after requestTime.
        m_stream.expires_after(m_core.limits.requestTime);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->OnRead(ec);
                         });
    }

    void OnRead(beast::error_code ec) {
        // The client has gone or the time ran out, so no answer is sent and no bad request is
        // counted.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::error::eof) {
            Close();
            return;
        }
        if (ec) {
            ++m_core.badRequests;
            // The connection closes after this answer, since the place where a next request would
            // start is not known.
            Answer(ErrorAnswer(ParseErrorStatus(ec)), false, false);
            return;
        }
        const HttpRequest& request = m_parser->get();
        HttpAnswer answer = Route(request, m_core.inventory, m_core.Counters(), m_core.version,
                                  m_core.loopback);
        // This connection is not in the list yet: with a limit of 8 and 8 live streams, the ninth
        // gets a 503, which also counts as a bad request below.
        if (answer.eventStream && m_core.LiveStreams() >= m_core.limits.maxStreams)
            answer = ErrorAnswer(503);
        if (answer.status >= 400) ++m_core.badRequests;
        // HEAD on the stream's path gets an ordinary answer without a body and opens no stream.
        const bool head = request.method() == http::verb::head;
        if (answer.eventStream && !head) {
            StartStream();
            return;
        }
        const bool keepAlive = request.keep_alive() && answer.status < 400;
        Answer(std::move(answer), keepAlive, head);
    }

    void Answer(HttpAnswer answer, bool keepAlive, bool head) {
        // The response must outlive the asynchronous write, so the completion handler shares it.
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(answer.status);
        response->set(http::field::server, "fpdscan");
        response->set(http::field::content_type, answer.contentType);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        if (answer.contentType.rfind("text/html", 0) == 0)
            response->set("Content-Security-Policy", PagePolicy());
        if (!answer.allow.empty()) response->set(http::field::allow, answer.allow);
        response->keep_alive(keepAlive);
        // Taken before the body is moved out, and set for HEAD too, which states the length
        // without sending the body.
        response->content_length(answer.body.size());
        if (!head) response->body() = std::move(answer.body);
        m_stream.expires_after(m_core.limits.writeTime);
        http::async_write(m_stream, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code ec,
                                                                           std::size_t) {
                              if (ec || !keepAlive) {
                                  self->Close();
                                  return;
                              }
                              self->ReadRequest();
                          });
    }

    // Publish runs on this same thread, so no event can slip in between joining the list and
    // queueing the snapshot: the client gets the whole state before the changes.
    void StartStream() {
        m_core.streams.push_back(shared_from_this());
        m_queue.Push(std::make_shared<const std::string>(kStreamHead), true);
        m_queue.Push(MakeEventMessage("snapshot", SnapshotJson(m_core.inventory)), true);
        WriteNext();
        WatchForClose();
    }

    // The client sends nothing more on a stream; a read ends when it closes.
    void WatchForClose() {
        m_stream.async_read_some(net::buffer(m_discard),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) {
                                         self->Close();
                                         return;
                                     }
                                     self->WatchForClose();
                                 });
    }

    void WriteNext() {
        if (m_closed) return;
        if (m_queue.Empty()) {
            m_writing = false;
            m_stream.expires_never();
            return;
        }
        m_writing = true;
        // The handler's copy keeps the bytes alive during the write; the message leaves the queue
        // only once it is written.
        EventMessage message = m_queue.Front();
        m_stream.expires_after(m_core.limits.writeTime);
        net::async_write(m_stream, net::buffer(*message),
                         [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 self->Close();
                                 return;
                             }
                             self->m_queue.Pop();
                             self->WriteNext();
                         });
    }

    // Closing cancels the outstanding read and write; their handlers then come back here with an
    // error, and m_closed turns those calls into no-ops.
    void Close() {
        if (m_closed) return;
        m_closed = true;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.socket().close(ignored);
    }

    beast::tcp_stream m_stream;
    HttpServerCore& m_core;
    beast::flat_buffer m_buffer;
    std::optional<HttpRequestParser> m_parser;
    EventQueue m_queue;
    bool m_writing = false;
    bool m_closed = false;
    char m_discard[512];
};

}  // namespace

void HttpServerCore::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Only a cancelled or closed acceptor ends the loop; after other errors, such as a client
        // that left early, accepting goes on.
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            if (connections >= limits.maxConnections) {
                ++connectionsRefused;
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<Connection>(std::move(socket), *this)->Start();
            }
        }
        Accept();
    });
}

// Removes the entries of destroyed connections, then counts the rest. A closed connection still
// counts while a handler holds it.
std::size_t HttpServerCore::LiveStreams() {
    std::vector<std::weak_ptr<Connection>> live;
    for (auto& stream : streams)
        if (!stream.expired()) live.push_back(std::move(stream));
    streams.swap(live);
    return streams.size();
}

// Offer only starts asynchronous writes, whose handlers run later, so the list does not change
// during the loop.
void HttpServerCore::Publish(const EventMessage& message) {
    LiveStreams();
    for (const auto& stream : streams)
        if (const auto connection = stream.lock()) connection->Offer(message);
}

HttpServer::HttpServer(const Inventory& inventory, std::string version, ServeLimits limits)
    : m_core(std::make_unique<HttpServerCore>(inventory, std::move(version), limits)) {}

// The thread uses the core and must be joined before the core is destroyed.
HttpServer::~HttpServer() { Stop(); }

// Returns an empty text on success, else the reason. Host names are refused. Each step runs only
// if the one before it worked, so the first error is the one reported.
std::string HttpServer::Listen(const std::string& address, unsigned short port) {
    beast::error_code ec;
    const auto ip = net::ip::make_address_v4(address, ec);
    if (ec) return "'" + address + "' is not an IPv4 address";
    const tcp::endpoint endpoint(ip, port);
    auto& acceptor = m_core->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
#ifndef _WIN32
        // On Windows this option would let another program take the port over.
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
#endif
    }
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(64, ec);
    m_core->loopback = ip.is_loopback();
    if (ec) {
        beast::error_code ignored;
        // Closed with its own error code, so that ec keeps the reason for the message.
        acceptor.close(ignored);
        return "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    }
    return "";
}

// After listening on port 0 this is the port the system picked; 0 means there is no bound socket.
unsigned short HttpServer::Port() const {
    beast::error_code ec;
    const auto endpoint = m_core->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void HttpServer::Start() {
    HttpServerCore& core = *m_core;
    if (core.started) return;
    core.started = true;
    // The first accept has to be pending before the thread starts, as run returns when there is no
    // work.
    core.Accept();
    core.thread = std::thread([&core] { core.io.run(); });
}

// Pending handlers are left unrun and are destroyed with io. It must not be called on the server's
// thread, which cannot join itself. As started stays true, a later Start does nothing.
void HttpServer::Stop() {
    HttpServerCore& core = *m_core;
    if (!core.thread.joinable()) return;
    core.io.stop();
    core.thread.join();
}

// The message is built once on the caller's thread and shared by the streams. Events posted before
// Start wait until the thread runs.
void HttpServer::Publish(const std::string& name, const std::string& data) {
    EventMessage message = MakeEventMessage(name, data);
    HttpServerCore* core = m_core.get();
    net::post(core->io, [core, message] { core->Publish(message); });
}

ServerCounters HttpServer::Counters() const { return m_core->Counters(); }

bool ParseListenAddress(const std::string& text, std::string* address, unsigned short* port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string portText = text.substr(colon + 1);
    // strtol would accept signs and spaces, so only digits pass. Five of them cannot overflow a
    // long, and 70000 is caught by the range check.
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(portText.c_str(), nullptr, 10);
    if (value > 65535) return false;
    beast::error_code ec;
    net::ip::make_address_v4(text.substr(0, colon), ec);
    if (ec) return false;
    *address = text.substr(0, colon);
    *port = static_cast<unsigned short>(value);
    return true;
}

}  // namespace fpdcli
