#include "scan_session.h"

#include "device_placement.h"

#include <fpdscan/fpdscan_c.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "conflict_tracker.h"
#include "device_printer.h"
#include "device_sink.h"
#include "device_table.h"
#include "failure_text.h"
#include "local_time.h"
#include "progress_line.h"
#include "summary_line.h"
#include "table_writer.h"
#include "terminal.h"
#include "usb_listing.h"
#include "watch_tracker.h"

namespace fpdcli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStopCheckEvery = 1024;
// Off-subnet devices named one by one on stderr; a flood of them gets one closing line.
constexpr std::size_t kOffSubnetWarnings = 10;

Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string SecondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// The table follows the width of a terminal it is printed on; the adapter column need only
// hold the adapters a row can name.
TableWidths WidthsOf(const SessionIo& io, const std::optional<std::vector<LocalAddress>>& local,
                     const std::string& from) {
    const int columns = io.outColumns != nullptr ? io.outColumns() : 0;
    std::vector<std::string> adapters = {"loopback " + (from.rfind("127.", 0) == 0 ? from
                                                                                    : std::string("127.0.0.1"))};
    if (local)
        for (const auto& address : *local)
            adapters.push_back(TerminalText(address.adapter) + " " + address.address);
    return WidthsForTerminal(columns, adapters);
}

PrinterStyle StyleOf(const CliOptions& options, bool adaptersKnown, const TableWidths& widths) {
    PrinterStyle style;
    style.widths = widths;
    style.json = options.json;
    style.jsonArray = options.jsonArray;
    style.withConfig = options.config;
    style.watch = options.watch;
    style.adaptersKnown = adaptersKnown;
    style.header = options.header;
    return style;
}

std::optional<std::vector<LocalAddress>> LocalAddresses(const ScanEnvironment& environment,
                                                        bool network) {
    if (!network || !environment.localAddresses) return std::nullopt;
    return environment.localAddresses();
}

// A dotted address text as its four numbers, so that 10.0.0.9 sorts before 10.0.0.10.
std::tuple<unsigned, unsigned, unsigned, unsigned> AddressNumbers(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return std::make_tuple(a, b, c, d);
}

// The order of --sort: network devices before USB ones, then the chosen key, then the rest
// of the device's identity, so that the order is total.
bool SortsBefore(SortKey key, const FoundDevice& a, const FoundDevice& b) {
    const auto order = [key](const FoundDevice& d) {
        const std::string& name = d.source == DeviceSource::Network ? d.serial : d.name;
        const int32_t product = key == SortKey::Product ? d.productCode : 0;
        const auto address = key == SortKey::Address ? AddressNumbers(d.address)
                                                     : std::make_tuple(0u, 0u, 0u, 0u);
        return std::make_tuple(d.source, product, address, name, d.address, d.usbOccurrence);
    };
    return order(a) < order(b);
}

class Session {
public:
    Session(const CliOptions& options, const ScannerFactory& factory, const SessionIo& io,
            const ScanEnvironment& environment)
        : m_options(options),
          m_factory(factory),
          m_io(io),
          m_environment(environment),
          m_local(LocalAddresses(environment, options.network)),
          m_progress(io.err, io.progress, io.columns),
          m_printer(io.out, m_progress,
                    StyleOf(options, m_local.has_value(), WidthsOf(io, m_local, options.from))),
          m_tracker(options.lostAfter),
          m_placement(m_local, options.from) {}

    int Run() {
        m_start = Clock::now();
        DeviceSink::Instance().Clear();
        // Before the scanner binds its port, so that the probe of the port shares it with
        // nothing of this run.
        m_sendable = !m_options.network || CanScan();
        m_scanner = m_factory.create();
        if (m_scanner == nullptr) {
            Fail(NoScannerText());
            return 2;
        }
        m_scanner->SetScanCallback(CollectUsbRecord);
        if (m_options.network) m_scanner->SetNetworkCallback(DeviceSink::OnNetDevice);

        // A table header over nothing but a failure would read as an empty scan.
        if (m_sendable || m_options.jsonArray || m_options.usb) m_printer.Header();
        if (!m_sendable) {
            ScanUsb();
        } else if (m_options.watch) {
            Watch();
        } else {
            Scan();
        }

        m_factory.destroy(m_scanner);
        m_scanner = nullptr;
        // No callback runs any more; what arrived before the end still counts.
        Take(Clock::now());
        m_progress.Clear();
        if (const std::size_t dropped = DeviceSink::Instance().TakeDropped())
            Warn(std::to_string(dropped) +
                 " replies were dropped: they arrived faster than they could be shown");
        PrintHeld();
        if (m_offSubnet > kOffSubnetWarnings)
            Warn(std::to_string(m_offSubnet - kOffSubnetWarnings) +
                 " more devices answered from addresses that fit no adapter's subnet");
        m_printer.Footer();

        const SummaryFacts facts = Facts();
        if (m_options.json) {
            std::fprintf(m_io.err, "%s\n", SummaryJson(facts).c_str());
            std::fflush(m_io.err);
        } else {
            m_printer.Line(SummaryLine(facts));
        }
        if (m_failed) return 2;
        if (m_options.limit > 0) return m_table.Count() >= m_options.limit ? 0 : 1;
        return m_table.Count() > 0 ? 0 : 1;
    }

private:
    // Checks what would make the scan send nothing or hear nothing, and says so.
    bool CanScan() {
        if (m_options.from.empty() && m_local && m_local->empty()) {
            Fail(NoAdapterText());
            return false;
        }
        if (m_environment.scannerPort) {
            const PortState port = m_environment.scannerPort();
            if (port.bindError != 0) {
                Fail(PortFailureText(port.bindError, port.holders));
                return false;
            }
            if (!port.competitors.empty()) {
                m_competitors = port.competitors;
                Warn(CompetitorText(m_competitors));
            }
        }
        return true;
    }

    // Rounds `interval` apart, then listening for `timeout` after the last request.
    void Scan() {
        const auto interval = std::chrono::milliseconds(m_options.intervalMs);
        const int rounds = std::max(1, m_options.repeat);
        m_end = m_start + interval * (rounds - 1) + Seconds(m_options.timeoutSeconds);
        m_plannedSeconds = std::chrono::duration<double>(m_end - m_start).count();
        for (int round = 0; round < rounds && !Stopping(); ++round) {
            if (round > 0 && !WaitUntil(m_start + interval * round)) return;
            if (!SendRound()) return;
        }
        // A USB-only run has nothing to listen for. The listening time counts from the last
        // request as it went out, which a slow USB listing may have delayed.
        if (m_options.network && !Stopping()) {
            m_end = Clock::now() + Seconds(m_options.timeoutSeconds);
            m_ranCourse = WaitUntil(m_end);
        }
    }

    // Rounds until stopped (or --repeat rounds); each round's end settles who is missing.
    void Watch() {
        const auto interval = std::chrono::milliseconds(m_options.intervalMs);
        for (unsigned long round = 1; !Stopping(); ++round) {
            m_round = round;
            const auto roundEnd = m_start + interval * static_cast<long>(round);
            if (!SendRound()) return;
            if (!WaitUntil(roundEnd)) return;
            for (const auto& event : m_tracker.EndRound()) PrintEvent(event);
            if (m_options.repeat > 0 && round >= static_cast<unsigned long>(m_options.repeat))
                return;
        }
    }

    // Sends one network request (when the run uses the network) and lists the USB devices
    // (when asked); returns false when the run must end. A failed USB listing is reported
    // once and not retried; a failed network request ends the run.
    bool SendRound() {
        if (m_options.network) {
            const char* from = m_options.from.empty() ? nullptr : m_options.from.c_str();
            const int32_t rc = m_scanner->ScanNetwork(from, m_options.generation);
            if (rc != FPD_OK) {
                Fail(NetworkFailure(rc));
                ScanUsb();
                return false;
            }
            WarnSendFailures();
        }
        ScanUsb();
        return !m_outputLost;
    }

    // A round whose requests partly failed is named once, and again only when what failed
    // changes, so that a watch does not repeat the same line every round.
    void WarnSendFailures() {
        if (m_factory.sendFailures == nullptr) return;
        const std::string text = m_factory.sendFailures(m_scanner);
        if (!text.empty() && text != m_lastSendFailures) Warn(text);
        m_lastSendFailures = text;
    }

    std::string NetworkFailure(int32_t rc) {
        if (!m_options.from.empty() && m_local && !IsLocalAddress(*m_local, m_options.from)) {
            m_sendable = false;
            return NotLocalText(m_options.from, LocalList());
        }
        return NetworkFailureText(rc, m_options.from);
    }

    void ScanUsb() {
        if (!m_options.usb || m_usbBroken) return;
        const UsbListing listing = ListUsbDevices(*m_scanner);
        if (listing.code != FPD_OK) {
            m_usbBroken = true;
            const bool usable = m_environment.usbLibrary &&
                                m_environment.usbLibrary() == UsbLibraryState::Usable;
            Fail(UsbFailureText(listing.code, usable));
            return;
        }
        const std::vector<UsbDeviceRecord>& records = listing.records;
        // Only detectors are reported, so a table filled by other devices goes unnoticed here.
        if (records.size() >= kUsbTableEntries && !m_warnedUsbFull) {
            m_warnedUsbFull = true;
            Warn("the USB listing is full (" + std::to_string(kUsbTableEntries) +
                 " devices, the USB library's table size): more devices may be attached");
        }
        std::map<std::string, int> occurrences;
        for (const auto& record : records) {
            FoundDevice device = FromUsbRecord(record, 0);
            device.receivedMicros = WallClockMicros();
            device.usbOccurrence = occurrences[device.name]++;
            Handle(device);
        }
    }

    // Takes devices as they arrive until `until`, redrawing the progress line; false when
    // a stop was requested or the output is gone.
    bool WaitUntil(Clock::time_point until) {
        while (!Stopping()) {
            const auto now = Clock::now();
            if (now >= until) return true;
            if (OutputGone()) {
                m_outputLost = true;
                return false;
            }
            DrawProgress(now);
            Take(std::min(until, now + std::chrono::milliseconds(100)));
        }
        return false;
    }

    // A batch can hold thousands of devices under a flood; a stop request is honoured
    // within kStopCheckEvery of them, and the rest of the batch is dropped.
    void Take(Clock::time_point deadline) {
        std::size_t handled = 0;
        for (auto& device : DeviceSink::Instance().WaitAndTake(deadline)) {
            if (++handled % kStopCheckEvery == 0 && Stopping()) break;
            if (m_limitReached) break;
            Handle(device);
        }
    }

    void Handle(FoundDevice& device) {
        if (!m_options.filter.Matches(device)) return;
        m_placement.Place(device);
        const bool isNew = m_table.Add(device);
        if (m_options.watch) {
            if (auto event = m_tracker.Seen(device)) {
                Assess(event->device);
                PrintEvent(*event);
            }
        } else if (isNew) {
            Assess(device);
            if (m_options.sort != SortKey::None)
                m_held.push_back(device);
            else if (!m_printer.Device(device))
                m_outputLost = true;
            if (m_options.limit > 0 && m_table.Count() >= m_options.limit) m_limitReached = true;
        }
        if (!m_warnedFull && (m_table.Full() || m_tracker.Full())) {
            m_warnedFull = true;
            Warn("more than " + std::to_string(kRememberedDeviceLimit) +
                 " distinct devices answered; new ones beyond that are shown every time they "
                 "answer");
        }
    }

    // The conflicts of a device about to be shown as new or changed, and a warning when it
    // is off-subnet: with the adapter it answered on, which side could move to which subnet.
    void Assess(FoundDevice& device) {
        if (device.source != DeviceSource::Network) return;
        device.conflict = m_conflicts.Check(device);
        if (!device.offSubnet) return;
        if (++m_offSubnet > kOffSubnetWarnings) return;
        const std::string who =
            TerminalText(device.address) + " (serial " + TerminalText(device.serial) + ")";
        if (!device.interfaceName.empty()) {
            const std::string adapter = TerminalText(device.interfaceName);
            Warn(who + " answered on " + adapter + " (" + device.localSubnet +
                 "), outside its subnet: give the detector an address in " +
                 device.detectorSubnet + ", or " + adapter + " one in " + device.adapterSubnet);
            return;
        }
        Warn(who + " answered, but its address fits no adapter's subnet, so it is likely not "
             "reachable for imaging; the scan was sent from " + SentFrom());
    }

    void PrintEvent(const WatchEvent& event) {
        const auto now = std::chrono::system_clock::now();
        const std::string time = m_options.json ? Rfc3339Time(now) : TimeOfDay(now);
        if (!m_printer.Device(event.device, event.kind, time)) m_outputLost = true;
    }

    // --sort: the table at the end. Conflicts are settled over the whole set, so both
    // devices of a conflict are marked.
    void PrintHeld() {
        if (m_held.empty()) return;
        std::map<std::string, std::vector<std::string>> serialsAt;
        std::map<std::string, std::vector<std::string>> addressesOf;
        for (const auto& d : m_held) {
            if (d.source != DeviceSource::Network) continue;
            serialsAt[d.address].push_back(d.serial);
            addressesOf[d.serial].push_back(d.address);
        }
        for (auto& d : m_held) {
            if (d.source != DeviceSource::Network) continue;
            if (serialsAt[d.address].size() > 1)
                d.conflict = "address";
            else if (addressesOf[d.serial].size() > 1)
                d.conflict = "serial";
        }
        std::stable_sort(m_held.begin(), m_held.end(),
                         [this](const FoundDevice& a, const FoundDevice& b) {
                             return SortsBefore(m_options.sort, a, b);
                         });
        for (const auto& device : m_held)
            if (!m_printer.Device(device)) return;
    }

    // The adapters and addresses the scan was sent from.
    std::string SentFrom() const {
        if (!m_options.from.empty()) {
            if (m_local)
                for (const auto& local : *m_local)
                    if (local.address == m_options.from)
                        return TerminalText(local.adapter) + " " + local.address;
            return m_options.from;
        }
        if (!m_local) return "every adapter";
        return LocalList();
    }

    std::string LocalList() const {
        std::string text;
        if (!m_local) return text;
        for (const auto& local : *m_local)
            text += (text.empty() ? "" : ", ") + TerminalText(local.adapter) + " " + local.address;
        return text;
    }

    SummaryFacts Facts() const {
        SummaryFacts facts;
        facts.network = m_table.NetworkCount();
        facts.usb = m_table.UsbCount();
        facts.seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        facts.verb = m_options.watch ? "seen" : "found";
        facts.conflicts = m_conflicts.Count();
        facts.watch = m_options.watch;
        facts.generation = m_options.generation;
        facts.competitors = m_competitors;
        if (m_options.network) {
            std::string listen =
                m_options.watch ? "rounds of " + SecondsText(m_options.intervalMs / 1000.0)
                                : "listening " + SecondsText(m_options.timeoutSeconds);
            if (!m_options.watch) facts.plannedSeconds = m_plannedSeconds;
            if (!m_options.watch && !m_ranCourse && Stopping()) {
                facts.stopped = m_limitReached ? "limit"
                                : m_outputLost ? "output closed"
                                               : "interrupted";
                listen = StoppedText(facts.seconds, m_plannedSeconds,
                                     m_limitReached ? m_options.limit : 0);
            }
            if (m_options.from.empty() && m_local && m_local->empty())
                facts.nothingSent = "no adapter to send from";
            else if (!m_sendable)
                facts.nothingSent = "the request could not be sent";
            else
                facts.scanned = ScannedText(SentFrom(), m_options.generation, listen);
            if (facts.nothingSent.empty()) facts.sentFrom = SentFrom();
        }
        return facts;
    }

    void DrawProgress(Clock::time_point now) {
        if (m_options.watch) {
            m_progress.Show(WatchingText(m_round, m_tracker.PresentCount()));
        } else {
            const double left = std::chrono::duration<double>(m_end - now).count();
            m_progress.Show(ListeningText(left, m_table.Count()));
        }
    }

    void Fail(const std::string& text) {
        m_failed = true;
        Warn(text);
    }

    void Warn(const std::string& text) {
        m_progress.Clear();
        std::fprintf(m_io.err, "fpdscan: %s\n", text.c_str());
        std::fflush(m_io.err);
    }

    // Watching for changes that may never come writes nothing, so a closed pipe is looked
    // for on the descriptor itself.
    bool OutputGone() const { return ReaderGone(m_io.out); }

    bool Stopping() const {
        return m_outputLost || m_limitReached ||
               (m_io.stop != nullptr && m_io.stop->load(std::memory_order_relaxed));
    }

    const CliOptions& m_options;
    const ScannerFactory& m_factory;
    const SessionIo& m_io;
    const ScanEnvironment& m_environment;
    const std::optional<std::vector<LocalAddress>> m_local;
    ProgressLine m_progress;
    DevicePrinter m_printer;
    DeviceTable m_table;
    WatchTracker m_tracker;
    const DevicePlacement m_placement;
    ConflictTracker m_conflicts;
    std::vector<FoundDevice> m_held;  // --sort: printed at the end
    std::string m_lastSendFailures;
    IDetectorScanner* m_scanner = nullptr;
    Clock::time_point m_start;
    Clock::time_point m_end;
    double m_plannedSeconds = 0;
    unsigned long m_round = 0;
    std::size_t m_offSubnet = 0;
    bool m_failed = false;
    bool m_sendable = true;
    bool m_warnedUsbFull = false;
    std::string m_competitors;  // other processes on the scanner's port, as PortState says
    bool m_usbBroken = false;
    bool m_outputLost = false;
    bool m_limitReached = false;
    bool m_ranCourse = false;  // the scan listened its whole planned time
    bool m_warnedFull = false;
};

}  // namespace

int RunScanSession(const CliOptions& options, const ScannerFactory& factory, const SessionIo& io,
                   const ScanEnvironment& environment) {
    Session session(options, factory, io, environment);
    return session.Run();
}

}  // namespace fpdcli
