#include "scanner/scanner_impl.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "usb/sysdll.h"

namespace {

// Generation-5 acknowledgement: frame mark, kind 2, then zeros; bytes 20-23 carry the id of
// the frame being acknowledged.
void FillAckFrame(unsigned char (&frame)[24]) {
    std::memset(frame, 0, sizeof frame);
    frame[0] = 0x70;
    frame[1] = 0x5F;
    frame[2] = 0xAB;
    frame[3] = 0x9D;
    frame[4] = 0x02;
    frame[5] = 0x00;
}

}  // namespace

void* CScannerImpl::operator new(std::size_t size) {
    // calloc of a block this large maps fresh zero pages: nothing is touched until used.
    void* p = std::calloc(1, size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void CScannerImpl::operator delete(void* p) noexcept { std::free(p); }

CScannerImpl* CScannerImpl::Create() { return new CScannerImpl(); }

CScannerImpl::CScannerImpl()
    : m_netCallback(nullptr),
      m_scanCallback(nullptr),
      m_ring(ZeroedStorage{}),  // operator new hands out zero-filled storage
      m_detectorPort(27888),
      m_ioService(),
      m_work(),
      m_listenSocket(),
      m_sendSocket(),
      m_ioThread(),
      m_drainJob(),
      m_sequence(1),
      m_parser(nullptr),
      m_adapterListSource(&libutil::platform::GetAdaptersInfo) {
    FillAckFrame(m_ackFrame);
    m_requestBuffer.length = 0;
    m_decodeBuffer.length = 0;
    m_drainJob.SetJob(this, &CScannerImpl::DrainRecvBuffer);
    // A failed open is not reported: the scanner serves USB scans and the reopen rule tries
    // the network again on the next SetNetworkCallback or ScanNetwork.
    if (OpenNetwork()) StartThreads();
}

CScannerImpl::~CScannerImpl() {
    CloseNetwork();
    // m_drainJob, the socket references, the work guard and the I/O service end with the
    // members, in reverse declaration order.
}

bool CScannerImpl::StartThreads() {
    try {
        m_drainJob.Start();
        m_ioThread.reset(new boost::thread(&CScannerImpl::IoThreadProc, this));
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
    try {
        EnsureNetwork();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Reported nowhere: the callback is stored all the same and the next call retries.
    }
    m_netCallback.store(callback, std::memory_order_release);
    return FPD_OK;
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
            } catch (const abi::__forced_unwind&) {
                throw;
            } catch (...) {
                return FPD_E_SCAN_FAILED;  // memory ran out while listing
            }
        default:
            return FPD_E_SCAN_FAILED;
    }
}

int32_t CScannerImpl::ScanNetwork(const char* localAddress, int32_t generation) {
    try {
        EnsureNetwork();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Not turned into a result: the scan then finds no listener and sends nothing.
    }
    try {
        if (generation != 0) return ScanPass(localAddress, generation);
        ScanPass(localAddress, 4);
        return ScanPass(localAddress, 5);
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return FPD_E_SCAN_FAILED;
    }
}
