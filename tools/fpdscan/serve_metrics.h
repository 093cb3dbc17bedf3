// /metrics of `fpdscan serve` in Prometheus' text exposition format (version 0.0.4). Device
// labels carry untrusted bytes from the wire, so each value is escaped as the format requires
// (backslash, double quote, line feed) and made valid UTF-8 (a byte outside a well-formed
// sequence becomes U+FFFD). At most kMetricsDeviceSeries devices get series, so that a
// flood of invented serials cannot blow up the monitoring engine's label set.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_METRICS_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_METRICS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "serve_inventory.h"

namespace fpdcli {

constexpr std::size_t kMetricsDeviceSeries = 1000;

// What the HTTP server counts, shown next to the inventory's figures.
struct ServerCounters {
    std::uint64_t eventsDropped = 0;        // SSE events not queued for a client that lags
    std::uint64_t connectionsRefused = 0;   // beyond the connection limit
    std::uint64_t badRequests = 0;          // answered 4xx for a malformed or refused request
};

// `bytes` as the inside of a quoted label value.
std::string PrometheusLabelValue(const std::string& bytes);

std::string MetricsText(const Inventory& inventory, const ServerCounters& counters,
                        const std::string& version);

}  // namespace fpdcli

#endif
