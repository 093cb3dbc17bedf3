/*
 * Repeats scan rounds until a stop is requested and serves what they find over HTTP. As the
 * options ask, a round sends a network request and lists USB devices, then takes in replies until
 * its end time and closes. USB records go straight to Handle; network replies reach it through the
 * DeviceSink singleton, which the scanner's callback feeds and WaitUntil drains. Handle filters
 * and places a device, and the tracker decides whether it makes an event. Publish applies events
 * to the inventory that the HTTP server was built on, then sends them to the streams.
 */
#include "serve_session.h"

#include "device_placement.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "conflict_tracker.h"
#include "device_sink.h"
#include "failure_text.h"
#include "json_writer.h"
#include "local_time.h"
#include "serve_http_server.h"
#include "serve_inventory.h"
#include "serve_receive_drops.h"
#include "serve_routes.h"
#include "usb_listing.h"
#include "watch_tracker.h"

namespace fpdcli {

namespace {

using Clock = std::chrono::steady_clock;
// WaitUntil may get a large batch at once; it looks at the stop flag after each 1024 devices of
// it, so a flood of replies cannot hold off a stop.
constexpr std::size_t kStopCheckEvery = 1024;

std::string VersionText() {
    return std::to_string(FPDSCAN_VERSION_MAJOR) + "." + std::to_string(FPDSCAN_VERSION_MINOR) +
           "." + std::to_string(FPDSCAN_VERSION_PATCH);
}

class Server {
public:
    Server(const CliOptions& options, const ScanEnvironment& environment,
           const std::atomic<bool>& stop, std::FILE* err)
        : m_options(options),
          m_environment(environment),
          m_stop(stop),
          m_err(err),
          m_http(m_inventory, VersionText()),
          m_tracker(options.lostAfter) {
    }

    int Run(const ScannerFactory& factory) {
        std::string address;
        unsigned short port = 0;
        const auto colon = m_options.listen.rfind(':');
        address = m_options.listen.substr(0, colon);
        port = static_cast<unsigned short>(std::stoi(m_options.listen.substr(colon + 1)));
        // Listening comes before the scanner is made, so a failure here can return with nothing to
        // destroy.
        const std::string failure = m_http.Listen(address, port);
        if (!failure.empty()) {
            Warn(failure);
            return 2;
        }
        if (m_options.network && m_environment.localAddresses)
            m_local = m_environment.localAddresses();
        m_inventory.SetAdapters(m_local);
        m_placement.emplace(m_local, m_options.from);
        m_inventory.SetReceiveDrops(SystemReceiveDrops());

        // The sink is one instance for the process; devices left in it would count as found by
        // this run.
        DeviceSink::Instance().Clear();
        m_scanner = factory.create();
        if (m_scanner == nullptr) {
            Warn(NoScannerText());
            return 2;
        }
        m_scanner->SetScanCallback(CollectUsbRecord);
        if (m_options.network) m_scanner->SetNetworkCallback(DeviceSink::OnNetDevice);
        m_http.Start();
        Warn("serving http://" + address + ":" + std::to_string(m_http.Port()) +
             "/ (Ctrl-C to stop)");

        const auto interval = std::chrono::milliseconds(m_options.intervalMs);
        const auto start = Clock::now();
        for (long round = 1; !m_stop.load(); ++round) {
            // Wall time dates the round for the inventory; the steady clock measures the sending,
            // so a change of the system time cannot distort the duration.
            const auto roundStart = WallClock::now();
            const auto sendStart = Clock::now();
            SendRound(factory);
            const double duration = std::chrono::duration<double>(Clock::now() - sendStart).count();
            // Round ends are fixed from the start: with an interval of 1000 ms round 3 ends at
            // 3000 ms, however long the sending took, so delays do not add up. A stop leaves the
            // loop without EndRound, so a round cut short makes no device count as missed.
            if (!WaitUntil(start + interval * round)) break;
            EndRound(roundStart, duration);
        }
        factory.destroy(m_scanner);
        m_scanner = nullptr;
        m_http.Stop();
        DeviceSink::Instance().Clear();
        Warn("stopped");
        return 0;
    }

private:
    void Warn(const std::string& text) {
        std::fprintf(m_err, "fpdscan: %s\n", text.c_str());
        std::fflush(m_err);
    }

    void SendRound(const ScannerFactory& factory) {
        if (m_options.network) {
            const char* from = m_options.from.empty() ? nullptr : m_options.from.c_str();
            const int32_t rc = m_scanner->ScanNetwork(from, m_options.generation);
            // Reported once; the next rounds try again, as a cable may come back.
            if (rc != FPD_OK && !m_networkFailed) Warn(NetworkFailureText(rc, m_options.from));
            // Cleared by a good round, so a failure that comes back later is reported again.
            m_networkFailed = rc != FPD_OK;
            // Requests that partly failed are named when what failed changes.
            if (rc == FPD_OK && factory.sendFailures != nullptr) {
                const std::string failures = factory.sendFailures(m_scanner);
                if (!failures.empty() && failures != m_lastSendFailures) Warn(failures);
                m_lastSendFailures = failures;
            }
        }
        if (!m_options.usb || m_usbBroken) return;
        const UsbListing listing = ListUsbDevices(*m_scanner);
        if (listing.code != FPD_OK) {
            // Unlike a network failure this lasts: USB is not listed again in this run.
            m_usbBroken = true;
            const bool usable = m_environment.usbLibrary &&
                                m_environment.usbLibrary() == UsbLibraryState::Usable;
            Warn(UsbFailureText(listing.code, usable));
            return;
        }
        std::map<std::string, int> occurrences;
        for (const auto& record : listing.records) {
            FoundDevice device = FromUsbRecord(record, 0);
            // Counted anew each round and before the filter: two devices of one name get 0 and 1
            // in listing order.
            device.usbOccurrence = occurrences[device.name]++;
            Handle(device);
        }
    }

    // True when the time is reached, false on a stop. Each wait is given at most 100 ms so that
    // the stop flag is polled in between.
    bool WaitUntil(Clock::time_point until) {
        while (!m_stop.load()) {
            const auto now = Clock::now();
            if (now >= until) return true;
            std::size_t handled = 0;
            for (auto& device : DeviceSink::Instance().WaitAndTake(
                     std::min(until, now + std::chrono::milliseconds(100)))) {
                if (++handled % kStopCheckEvery == 0 && m_stop.load()) return false;
                Handle(device);
            }
        }
        return false;
    }

    // As --watch: filtered, placed on the adapter its reply arrived on, then the tracker's
    // event, with the conflict it reveals.
    void Handle(FoundDevice& device) {
        if (!m_options.filter.Matches(device)) return;
        if (m_placement) m_placement->Place(device);
        const auto now = WallClock::now();
        if (auto event = m_tracker.Seen(device)) {
            // Done before Publish, so that the inventory and the streams both get the conflict.
            if (event->device.source == DeviceSource::Network)
                event->device.conflict = m_conflicts.Check(event->device);
            Publish(*event, now);
        } else {
            m_inventory.Seen(device, now);
        }
    }

    void Publish(const WatchEvent& event, WallClock::time_point now) {
        m_inventory.Apply(event, now);
        const char kind[2] = {event.kind, '\0'};
        const std::string time = Rfc3339Time(now);
        JsonLineOptions options;
        options.event = kind;
        options.time = time.c_str();
        m_http.Publish("device", DeviceJsonLine(event.device, options));
    }

    void EndRound(WallClock::time_point roundStart, double duration) {
        const auto now = WallClock::now();
        // The tracker's events go first, so the inventory closes the round with them already
        // applied.
        for (const auto& event : m_tracker.EndRound()) Publish(event, now);
        const auto stale = m_inventory.EndRound(roundStart, now, duration,
                                                DeviceSink::Instance().TakeDropped(),
                                                SystemReceiveDrops());
        const auto history = m_inventory.History();
        std::vector<HistoryPoint> last;
        if (!history.empty()) last.push_back(history.back());
        m_http.Publish("round", RoundJson(now, last, stale));
    }

    const CliOptions& m_options;
    const ScanEnvironment& m_environment;
    const std::atomic<bool>& m_stop;
    std::FILE* m_err;
    // Declared before m_http, which is constructed from it and destroyed before it.
    Inventory m_inventory;
    HttpServer m_http;
    WatchTracker m_tracker;
    ConflictTracker m_conflicts;
    std::optional<std::vector<LocalAddress>> m_local;
    std::optional<DevicePlacement> m_placement;
    IDetectorScanner* m_scanner = nullptr;
    bool m_networkFailed = false;
    std::string m_lastSendFailures;
    bool m_usbBroken = false;
};

}  // namespace

int RunServe(const CliOptions& options, const ScannerFactory& factory,
             const ScanEnvironment& environment, const std::atomic<bool>& stop, std::FILE* err) {
    Server server(options, environment, stop, err);
    return server.Run(factory);
}

}  // namespace fpdcli
