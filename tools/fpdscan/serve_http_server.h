// The HTTP server of `fpdscan serve`, on Boost.Beast: one thread of its own runs every
// connection asynchronously, so a slow client holds only its own connection, and the scan
// loop hands events over without waiting (Publish). Each connection is bounded: the time to
// send a request's header and to take each answer, the header's size and field count, no
// body; the number of connections and of event streams is capped. Only reads of the
// inventory happen here.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_HTTP_SERVER_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_HTTP_SERVER_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "serve_inventory.h"
#include "serve_metrics.h"

namespace fpdcli {

struct ServeLimits {
    std::size_t maxConnections = 64;
    std::size_t maxStreams = 16;  // of the connections, at most this many on /events
    std::chrono::milliseconds requestTime{10000};  // a request's header, and keep-alive idle
    std::chrono::milliseconds writeTime{10000};    // each answer or event being taken
};

struct HttpServerCore;  // the connections and the thread, in the .cpp

class HttpServer {
public:
    HttpServer(const Inventory& inventory, std::string version, ServeLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens on `address` (IPv4 dotted) and `port` (0: any free one). Returns an
    // empty string, or why it could not.
    std::string Listen(const std::string& address, unsigned short port);
    unsigned short Port() const;

    // Runs the server on its own thread until Stop.
    void Start();
    // Ends every connection and the thread; safe to call twice.
    void Stop();

    // Sends an event to every /events client; from any thread, returns at once.
    void Publish(const std::string& name, const std::string& data);

    ServerCounters Counters() const;

private:
    std::unique_ptr<HttpServerCore> m_core;
};

// "ADDR:PORT" as an IPv4 address text and a port; false when it is not that.
bool ParseListenAddress(const std::string& text, std::string* address, unsigned short* port);

}  // namespace fpdcli

#endif
