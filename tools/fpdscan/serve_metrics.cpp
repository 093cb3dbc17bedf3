/*
 * Renders an inventory and a set of server counters as the text of one scrape. MetricsText copies
 * the device list and figures, then appends family after family to one string: Family writes the
 * HELP and TYPE lines, and the Sample calls for that name must follow directly, as the format
 * wants a metric's lines in one group. Device text reaches the output only through
 * PrometheusLabelValue, by way of DeviceLabels.
 */
#include "serve_metrics.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "utf8_sequence.h"

namespace fpdcli {

namespace {

// 17 significant digits let a double be read back exactly, and with sign, point and exponent they
// still fit the buffer. Plain %g would keep six digits and turn the timestamp 1700000123 into
// 1.7e+09.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Labels must arrive escaped and without braces; an empty string leaves the braces out, as in
// "fpdscan_scans_total 3".
void Sample(std::string& out, const char* name, const std::string& labels, const std::string& value) {
    out += name;
    if (!labels.empty()) out += "{" + labels + "}";
    out += ' ';
    out += value;
    out += '\n';
}

// A USB device puts its name in the serial label, as the page does in its serial column. The
// product code is written as a number, so it needs no escaping.
std::string DeviceLabels(const FoundDevice& d) {
    const bool network = d.source == DeviceSource::Network;
    return "serial=\"" + PrometheusLabelValue(network ? d.serial : d.name) + "\",address=\"" +
           PrometheusLabelValue(d.address) + "\",product=\"" + std::to_string(d.productCode) +
           "\",adapter=\"" + PrometheusLabelValue(d.interfaceName) + "\",source=\"" +
           (network ? "network" : "usb") + "\"";
}

double UnixSeconds(WallClock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

// ASCII goes through one byte at a time, with three characters escaped; for the rest
// MultiByteLength gives the length of the sequence at i, or 0 where it accepts none. A rejected
// byte becomes the three bytes of U+FFFD and the walk moves on by just one, so a good character
// after it is kept: 41 FF 42 comes out as A, U+FFFD, B. Other control characters, such as tab,
// pass unchanged.
std::string PrometheusLabelValue(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = MultiByteLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

std::string MetricsText(const Inventory& inventory, const ServerCounters& counters,
                        const std::string& version) {
    // Each call locks the inventory on its own, so the figures can be slightly newer than the
    // list. Series, present counts and the omitted count all come from this one copy and so agree.
    const std::vector<InventoryEntry> devices = inventory.Devices();
    const ScanFigures figures = inventory.Figures();
    // The list runs in order of first appearance, so past the cap it is the newest devices that go
    // without series.
    const std::size_t shown = std::min(devices.size(), kMetricsDeviceSeries);
    std::string out;
    out.reserve(512 + shown * 400);

    Family(out, "fpdscan_build_info", "gauge", "The fpdscan version serving these metrics.");
    Sample(out, "fpdscan_build_info", "version=\"" + PrometheusLabelValue(version) + "\"", "1");

    // Built once, because both per-device families below use the same label text.
    std::vector<std::string> labels;
    labels.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) labels.push_back(DeviceLabels(devices[i].device));
    Family(out, "fpdscan_device_up", "gauge",
           "1 while the device answers, 0 once it missed --lost-after rounds.");
    for (std::size_t i = 0; i < shown; ++i)
        Sample(out, "fpdscan_device_up", labels[i], devices[i].up ? "1" : "0");
    Family(out, "fpdscan_device_last_seen_timestamp_seconds", "gauge",
           "When the device last answered, in seconds since the epoch.");
    for (std::size_t i = 0; i < shown; ++i)
        Sample(out, "fpdscan_device_last_seen_timestamp_seconds", labels[i],
               Number(UnixSeconds(devices[i].lastSeen)));

    // These counts run over the whole list, past the cap on series: with 1200 devices, all up,
    // 1000 get series, the two sources add up to 1200 and 200 are reported as omitted.
    std::size_t network = 0, usb = 0, conflicts = 0;
    for (const auto& entry : devices) {
        if (!entry.up) continue;
        if (entry.device.source == DeviceSource::Network) {
            ++network;
            if (entry.device.conflict != nullptr) ++conflicts;
        } else {
            ++usb;
        }
    }
    Family(out, "fpdscan_devices", "gauge", "Devices present, by source.");
    Sample(out, "fpdscan_devices", "source=\"network\"", std::to_string(network));
    Sample(out, "fpdscan_devices", "source=\"usb\"", std::to_string(usb));
    Family(out, "fpdscan_address_conflicts", "gauge",
           "Present network devices in an address conflict (two serials on one address, or "
           "one serial on two).");
    Sample(out, "fpdscan_address_conflicts", "", std::to_string(conflicts));
    Family(out, "fpdscan_device_series_omitted", "gauge",
           "Devices without series here because of the cap on series.");
    Sample(out, "fpdscan_device_series_omitted", "", std::to_string(devices.size() - shown));
    Family(out, "fpdscan_devices_turned_away_total", "counter",
           "Answers of new devices not kept because the inventory was full.");
    Sample(out, "fpdscan_devices_turned_away_total", "", std::to_string(inventory.TurnedAway()));

    Family(out, "fpdscan_scans_total", "counter", "Scan rounds completed.");
    Sample(out, "fpdscan_scans_total", "", std::to_string(figures.scans));
    Family(out, "fpdscan_scan_duration_seconds", "gauge",
           "Time the last round took to send its requests and list USB devices.");
    Sample(out, "fpdscan_scan_duration_seconds", "", Number(figures.lastDurationSeconds));
    // Without a reading the family is left out whole, since a 0 would claim that nothing was
    // dropped.
    if (figures.receiveDrops) {
        Family(out, "fpdscan_receive_drops_total", "counter",
               "UDP datagrams the system dropped for a full receive buffer.");
        Sample(out, "fpdscan_receive_drops_total", "", std::to_string(*figures.receiveDrops));
    }
    Family(out, "fpdscan_replies_dropped_total", "counter",
           "Replies dropped because they arrived faster than the scan loop took them.");
    Sample(out, "fpdscan_replies_dropped_total", "", std::to_string(figures.repliesDropped));
    Family(out, "fpdscan_http_events_dropped_total", "counter",
           "Events not sent to a /events client that did not read them in time.");
    Sample(out, "fpdscan_http_events_dropped_total", "", std::to_string(counters.eventsDropped));
    Family(out, "fpdscan_http_connections_refused_total", "counter",
           "Connections closed at once because the connection limit was reached.");
    Sample(out, "fpdscan_http_connections_refused_total", "",
           std::to_string(counters.connectionsRefused));
    Family(out, "fpdscan_http_bad_requests_total", "counter",
           "Requests answered with a 4xx status.");
    Sample(out, "fpdscan_http_bad_requests_total", "", std::to_string(counters.badRequests));
    return out;
}

}  // namespace fpdcli
