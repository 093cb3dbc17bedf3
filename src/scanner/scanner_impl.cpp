#include "scanner/scanner_impl.h"

#include <chrono>
#include <exception>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/page_release.h"
#include "platform/thread_control.h"
#include "protocol/e5_header.h"
#include "usb/sysdll.h"

namespace {

// Generation-5 acknowledgement: the frame mark, the 16-bit kind 2, then zeros; bytes 20-23
// carry the id of the frame being acknowledged.
void FillAckFrame(unsigned char (&frame)[24]) {
    std::memset(frame, 0, sizeof frame);
    for (int i = 0; i < 4; ++i) frame[kE5FrameMarkOffset + i] = (kE5FrameMark >> (8 * i)) & 0xFF;
    frame[kE5KindOffset] = kE5KindAcknowledgement;
}

// No exception leaves the interface, but the unwind of a host thread that is being cancelled
// is no exception: it has no exception_ptr and must go on, or the process aborts.
void RethrowForcedUnwind() {
    if (!std::current_exception()) throw;
}

}  // namespace

CScannerImpl* CScannerImpl::Create() { return new CScannerImpl(); }

CScannerImpl::RingBlock::RingBlock()
    : m_storage(static_cast<Storage*>(libutil::platform::MapZeroedBlock(sizeof(Storage)))) {
    if (m_storage == nullptr) throw std::bad_alloc();
}

CScannerImpl::RingBlock::~RingBlock() {
    libutil::platform::UnmapBlock(m_storage, sizeof(Storage));
}

CScannerImpl::CScannerImpl()
    : m_netCallback(nullptr),
      m_replySink(nullptr),
      m_scanCallback(nullptr),
      m_ringBlock(),
      m_ring(m_ringBlock.Slots(), ZeroedStorage{}),  // fresh pages read as zero
      m_slotArrivals(m_ringBlock.Arrivals()),
      m_detectorPort(27888),
      m_ioService(),
      m_work(),
      m_listenSocket(),
      m_sendSockets(),
      m_ioThread(),
      m_drainJob(),
      m_sequence(1),
      m_requestBuffer(),
      m_decodeBuffer(),
      m_reply(),
      m_ackFrame(),
      m_parser(nullptr),
      m_adapterListSource(&libutil::platform::GetAddressedAdaptersInfo) {
    FillAckFrame(m_ackFrame);
    m_requestBuffer.length = 0;
    m_decodeBuffer.length = 0;
    m_drainJob.SetJob(this, &CScannerImpl::DrainRecvBuffer);
    // A failed open is not reported: the scanner serves USB scans and the reopen rule tries
    // the network again on the next SetNetworkCallback or ScanNetwork.
    if (OpenNetwork()) StartThreads();
}

CScannerImpl::~CScannerImpl() {
    m_calls.Close();
    m_calls.WaitUntilIdle();
    CloseNetwork();
    if (IReplySink* const sink = m_replySink.load(std::memory_order_acquire)) sink->OnScannerEnded();
    // m_drainJob, the socket references, the work guard and the I/O service end with the
    // members, in reverse declaration order.
}

void CScannerImpl::Destroy() {
    // A forced end of the calling thread would unwind the teardown halfway, through the
    // destructor; it waits until the destroy is done.
    const libutil::platform::DeferredForcedEnd deferred;
    CScannerImpl* const callbackOf = NetworkCallbackOfThisThread();
    if (callbackOf == nullptr) {
        delete this;
        return;
    }
    callbackOf->m_destroysInCallback.fetch_add(1);
    m_calls.Close();
    if (callbackOf != this) WaitForCallbackUnderWay();
    // The drain thread is let go first, so that neither the close below nor a host call still
    // in flight waits for it; it frees the scanner once its callback has returned.
    const bool handedOver = m_drainJob.Retire([this] { delete this; });
    m_calls.WaitUntilIdle();
    // The listener and the I/O thread end now, so the port is free when the caller regains
    // control; the drain job is no longer held and the close passes it by.
    CloseNetwork();
    callbackOf->m_destroysInCallback.fetch_sub(1);
    if (handedOver) {
        m_drainJob.EndRetirement();
    } else {
        delete this;  // no drain thread: the network never opened
    }
}

void CScannerImpl::WaitForCallbackUnderWay() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (m_delivering.load() && m_destroysInCallback.load() == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CScannerImpl::StartThreads() {
    try {
        m_drainJob.Start();
        m_ioThread.reset(new libutil::platform::Thread(&CScannerImpl::IoThreadProc, this));
        return true;
    } catch (const std::exception&) {
        // A thread could not be made: close again, so that the reopen rule retries.
        CloseNetwork();
        return false;
    }
}

void CScannerImpl::EnsureNetwork() {
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        if (m_listenSocket && m_listenSocket->socket.is_open()) return;
    }
    CloseNetwork();
    if (OpenNetwork()) StartThreads();
}

int32_t CScannerImpl::SetScanCallback(ScanCallback callback) {
    m_scanCallback = callback;
    return FPD_OK;
}

int32_t CScannerImpl::SetNetworkCallback(NetDeviceCallback callback) {
    const CallsInFlight::Entry call(m_calls);
    if (!call.Admitted()) return FPD_OK;
    try {
        EnsureNetwork();
    } catch (...) {
        RethrowForcedUnwind();
        // Reported nowhere: the callback is stored all the same and the next call retries.
    }
    m_netCallback.store(callback, std::memory_order_release);
    return FPD_OK;
}

void CScannerImpl::SetReplySink(IReplySink* sink) {
    m_replySink.store(sink, std::memory_order_release);
}

int32_t CScannerImpl::Scan(int32_t kind, const char* address) {
    if (m_scanCallback == nullptr) return FPD_E_NO_SCAN_CALLBACK;
    switch (kind) {
        case ScanKind_Network:
            if (address == nullptr) return FPD_E_SCAN_FAILED;
            ScanNetwork(address, 0);
            return FPD_OK;
        case ScanKind_Usb:
            try {
                std::vector<UsbDeviceRecord> devices;
                libutil::sysdll library;
                const int32_t code = library.ListDevices(devices);
                if (code == FPD_OK) {
                    for (const UsbDeviceRecord& device : devices) m_scanCallback(kind, &device);
                }
                library.Unload();
                return code;
            } catch (...) {
                RethrowForcedUnwind();
                return FPD_E_SCAN_FAILED;  // memory ran out while listing
            }
        default:
            return FPD_E_SCAN_FAILED;
    }
}

int32_t CScannerImpl::ScanNetwork(const char* localAddress, int32_t generation) {
    const CallsInFlight::Entry call(m_calls);
    if (!call.Admitted()) return FPD_E_SCAN_FAILED;
    try {
        EnsureNetwork();
    } catch (...) {
        RethrowForcedUnwind();
        // Not turned into a result: the scan then finds no listener and sends nothing.
    }
    m_sendFailures = SendFailures();
    // The sockets the scan made go to the I/O thread however the scan ends.
    struct HandOver {
        CScannerImpl* scanner;
        ~HandOver() { scanner->HandOverScanSockets(); }
    } const handOver{this};
    try {
        return ScanGenerations(localAddress, generation);
    } catch (...) {
        RethrowForcedUnwind();
        return FPD_E_SCAN_FAILED;
    }
}
