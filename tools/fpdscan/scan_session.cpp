#include "scan_session.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device_printer.h"
#include "device_sink.h"
#include "device_table.h"
#include "failure_text.h"
#include "progress_line.h"
#include "summary_line.h"
#include "watch_tracker.h"

namespace fpdcli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStopCheckEvery = 1024;

// The ScanCallback runs on the calling thread inside Scan(), so it fills a list that only
// the main thread touches.
std::vector<UsbDeviceRecord>* g_usbRecords = nullptr;

void OnScanRecord(int32_t kind, const void* record) {
    if (kind != ScanKind_Usb || record == nullptr || g_usbRecords == nullptr) return;
    try {
        g_usbRecords->push_back(*static_cast<const UsbDeviceRecord*>(record));
    } catch (...) {
    }
}

Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

class Session {
public:
    Session(const CliOptions& options, const ScannerFactory& factory, const SessionIo& io)
        : m_options(options),
          m_factory(factory),
          m_io(io),
          m_progress(io.err, io.progress, io.columns),
          m_printer(io.out, m_progress, options.json, options.config, options.watch),
          m_tracker(options.lostAfter) {}

    int Run() {
        m_start = Clock::now();
        DeviceSink::Instance().Clear();
        m_scanner = m_factory.create();
        if (m_scanner == nullptr) {
            Fail(NoScannerText());
            return 2;
        }
        m_scanner->SetScanCallback(OnScanRecord);
        if (m_options.network) m_scanner->SetNetworkCallback(DeviceSink::OnNetDevice);

        m_printer.Header();
        if (m_options.watch)
            Watch();
        else
            Scan();

        m_factory.destroy(m_scanner);
        m_scanner = nullptr;
        // No callback runs any more; what arrived before the end still counts.
        Take(Clock::now());
        m_progress.Clear();
        if (const std::size_t dropped = DeviceSink::Instance().TakeDropped())
            Warn(std::to_string(dropped) +
                 " replies were dropped: they arrived faster than they could be shown");

        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const std::string summary = SummaryLine(m_table.NetworkCount(), m_table.UsbCount(), seconds,
                                                m_options.watch ? "seen" : "found");
        if (m_options.json) {
            std::fprintf(m_io.err, "%s\n", summary.c_str());
            std::fflush(m_io.err);
        } else {
            m_printer.Line(summary);
        }
        if (m_failed) return 2;
        return m_table.Count() > 0 ? 0 : 1;
    }

private:
    // Rounds `interval` apart, then listening for `timeout` after the last request.
    void Scan() {
        const auto interval = std::chrono::milliseconds(m_options.intervalMs);
        const int rounds = std::max(1, m_options.repeat);
        m_end = m_start + interval * (rounds - 1) + Seconds(m_options.timeoutSeconds);
        for (int round = 0; round < rounds && !Stopping(); ++round) {
            if (round > 0 && !WaitUntil(m_start + interval * round)) return;
            if (!SendRound()) return;
        }
        // A USB-only run has nothing to listen for. The listening time counts from the last
        // request as it went out, which a slow USB listing may have delayed.
        if (m_options.network && !Stopping()) {
            m_end = Clock::now() + Seconds(m_options.timeoutSeconds);
            WaitUntil(m_end);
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
            for (const auto& event : m_tracker.EndRound())
                if (!m_printer.Device(event.device, event.kind)) m_outputLost = true;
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
                Fail(NetworkFailureText(rc, m_options.from));
                ScanUsb();
                return false;
            }
        }
        ScanUsb();
        return !m_outputLost;
    }

    void ScanUsb() {
        if (!m_options.usb || m_usbBroken) return;
        std::vector<UsbDeviceRecord> records;
        g_usbRecords = &records;
        const int32_t rc = m_scanner->Scan(ScanKind_Usb, "");
        g_usbRecords = nullptr;
        if (rc != FPD_OK) {
            m_usbBroken = true;
            Fail(UsbFailureText(rc));
            return;
        }
        std::map<std::string, int> occurrences;
        for (const auto& record : records) {
            FoundDevice device = FromUsbRecord(record, 0);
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
            Handle(device);
        }
    }

    void Handle(const FoundDevice& device) {
        if (!m_options.filter.Matches(device)) return;
        const bool isNew = m_table.Add(device);
        if (m_options.watch) {
            if (const auto event = m_tracker.Seen(device))
                if (!m_printer.Device(event->device, event->kind)) m_outputLost = true;
        } else if (isNew) {
            if (!m_printer.Device(device)) m_outputLost = true;
        }
        if (!m_warnedFull && (m_table.Full() || m_tracker.Full())) {
            m_warnedFull = true;
            Warn("more than " + std::to_string(kRememberedDeviceLimit) +
                 " distinct devices answered; new ones beyond that are shown every time they "
                 "answer");
        }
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

    // A reader that went away (a closed pipe) shows as an error on the output descriptor even
    // while nothing is written, which matters when watching for changes that may never come.
    bool OutputGone() const {
        pollfd output{fileno(m_io.out), 0, 0};
        return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
    }

    bool Stopping() const {
        return m_outputLost || (m_io.stop != nullptr && m_io.stop->load(std::memory_order_relaxed));
    }

    const CliOptions& m_options;
    const ScannerFactory& m_factory;
    const SessionIo& m_io;
    ProgressLine m_progress;
    DevicePrinter m_printer;
    DeviceTable m_table;
    WatchTracker m_tracker;
    IDetectorScanner* m_scanner = nullptr;
    Clock::time_point m_start;
    Clock::time_point m_end;
    unsigned long m_round = 0;
    bool m_failed = false;
    bool m_usbBroken = false;
    bool m_outputLost = false;
    bool m_warnedFull = false;
};

}  // namespace

int RunScanSession(const CliOptions& options, const ScannerFactory& factory, const SessionIo& io) {
    Session session(options, factory, io);
    return session.Run();
}

}  // namespace fpdcli
