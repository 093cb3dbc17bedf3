// CScannerImpl: the one implementation of IDetectorScanner.
//
// It owns everything a scan needs: the datagram ring between the I/O thread and the drain
// job, the Asio I/O service with the listener, the latest send socket and the I/O thread,
// the drain job, the request state and the two host callbacks. The ring's slots (about 95 MB)
// lie in a block of fresh pages of their own, apart from the object: slots that never receive
// a datagram cost no resident memory, and an idle scanner's block has no page to unmap when
// it ends, which spares its destroy a TLB shootdown on every CPU its threads ran on.
//
// Threads: the host's thread runs the interface operations, construction and destruction;
// the I/O thread runs every receive completion and is the ring's only writer; the drain
// job's thread is the ring's only reader and calls the host's NetDeviceCallback.
#ifndef FPDSCAN_SCANNER_SCANNER_IMPL_H
#define FPDSCAN_SCANNER_SCANNER_IMPL_H

#include <fpdscan/fpdscan.h>

#include <boost/asio/io_service.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pipeline/simple_job.h"
#include "pipeline/udp_recv_buffer.h"
#include "platform/adapter_list.h"
#include "platform/thread.h"
#include "protocol/cmd_data_parser.h"
#include "protocol/frame_buffer.h"
#include "protocol/reply_parser.h"
#include "scanner/calls_in_flight.h"
#include "scanner/reply_sink.h"
#include "transport/receiving_socket.h"
#include "transport/reply_sharing.h"

// The requests of the last ScanNetwork that could not be sent: how many, and the address
// and system error of the first few.
struct SendFailures {
    static constexpr uint32_t kKept = 4;
    struct Failure {
        char address[16];
        boost::system::error_code error;
    };
    uint32_t requests = 0;  // requests the scan tried to send
    uint32_t failed = 0;    // of them, those that did not go out whole
    Failure first[kKept] = {};
};

class CScannerImpl final : public IDetectorScanner {
public:
    using Ring = CUdpRecvRing<1472, 64000>;

    // Allocates and constructs a scanner; throws std::bad_alloc when it or its ring's block
    // cannot be allocated. Scanners are released with delete.
    static CScannerImpl* Create();

    ~CScannerImpl() override;

    // DestroyScannerObj. On a host thread it waits for the network calls in flight on other
    // threads, stops both worker threads, closes the sockets and frees the scanner before it
    // returns. Inside a network callback, of this scanner or of another, it must not wait for
    // this scanner's drain thread, which may be waiting for the caller in turn (scanners
    // destroying each other): it stops taking calls, waits up to 200 ms for a callback of this
    // scanner under way to return (not for one that is itself inside a destroy), stops the
    // I/O thread, closes the sockets, and hands the freeing to this scanner's drain thread,
    // which does it once it has left its callback and delivers nothing more. A forced end of
    // the calling thread waits until the destroy is done.
    void Destroy();

    int32_t SetScanCallback(ScanCallback callback) override;
    int32_t SetNetworkCallback(NetDeviceCallback callback) override;
    int32_t Scan(int32_t kind, const char* address) override;
    int32_t ScanNetwork(const char* localAddress, int32_t generation) override;

    // What the last ScanNetwork could not send; read on the thread that called it.
    const SendFailures& LastSendFailures() const { return m_sendFailures; }

    // Installs the internal receiver of network finds (null: none). It is read on the drain
    // thread as one atomic pointer, like the NetDeviceCallback.
    void SetReplySink(IReplySink* sink);

private:
    friend class CScannerImplTestAccess;

    CScannerImpl();

    // The block of the ring's slots and of the arrival of each, mapped zero-filled at
    // creation and unmapped with the scanner.
    class RingBlock {
    public:
        RingBlock();  // throws std::bad_alloc
        ~RingBlock();
        RingBlock(const RingBlock&) = delete;
        RingBlock& operator=(const RingBlock&) = delete;
        Ring::RecvSlot* Slots() const { return m_storage->slots; }
        libutil::platform::DatagramArrival* Arrivals() const { return m_storage->arrivals; }

    private:
        struct Storage {
            Ring::RecvSlot slots[Ring::kSlotCount];
            libutil::platform::DatagramArrival arrivals[Ring::kSlotCount];
        };
        Storage* m_storage;
    };

    // Lifecycle (scanner_impl.cpp).
    void EnsureNetwork();
    bool StartThreads();

    // Endpoint (transport/endpoint.cpp).
    bool OpenNetwork();
    void CloseNetwork();
    void IoThreadProc();

    // Receive path (transport/receive_path.cpp).
    enum class TakeOutcome { kQueueEmpty, kMore, kFailed };
    void StartReceiving(const std::shared_ptr<ReceivingSocket>& socket);
    void OnReadable(const boost::system::error_code& error,
                    const std::shared_ptr<ReceivingSocket>& socket);
    void ReceiveNext(const std::shared_ptr<ReceivingSocket>& socket, bool queueEmpty);
    TakeOutcome TakeQueuedDatagrams(ReceivingSocket& socket);
    void StoreDatagram(const unsigned char* data, std::size_t bytes, const unsigned char* octets,
                       uint16_t port, const libutil::platform::DatagramArrival& arrival);
    void RetireSendSocket(const std::shared_ptr<ReceivingSocket>& socket);
    void KeepDatagram(const unsigned char* data, std::size_t bytes, const unsigned char* octets,
                      uint16_t port, const libutil::platform::DatagramArrival& arrival);
    // Reply sharing with the other scanners of the process (transport/receive_path.cpp).
    void JoinReplySharing();
    static void StoreSharedDatagrams(void* scanner, const reply_sharing::SharedDatagrams& shared);

    // Send path (transport/send_path.cpp).
    int32_t SendBroadcast(const char* localAddress, uint16_t port, const unsigned char* data,
                          int32_t length);
    std::shared_ptr<ReceivingSocket> OpenScanSocket(const char* localAddress);
    std::shared_ptr<ReceivingSocket> ScanSocketOf(const char* localAddress) const;
    void HandOverScanSockets();
    void InstallSendSocket(const std::shared_ptr<ReceivingSocket>& socket,
                           std::vector<std::shared_ptr<ReceivingSocket>>& replaced);
    bool CloseOldestSendSocket();
    void NoteSendFailure(const char* localAddress, const boost::system::error_code& error);

    // Request fan-out (scanner/request_fanout.cpp).
    int32_t ScanGenerations(const char* localAddress, int32_t generation);
    void SelectCodec(int32_t generation);
    int32_t SendRequestAllAdapters(const libutil::platform::AdapterInfo* list);
    int32_t SendRequestFrom(const char* localAddress);
    int32_t SendOneRequest(const char* localAddress);

    // Drain (scanner/drain.cpp).
    void DrainRecvBuffer();
    void ParseReply(const unsigned char* frame, int32_t frameLength, const char* senderAddress,
                    int32_t generation, const libutil::platform::DatagramArrival& arrival);
    // The scanner whose network callback the calling thread is inside, or null.
    static CScannerImpl* NetworkCallbackOfThisThread();
    void WaitForCallbackUnderWay() const;

    std::atomic<NetDeviceCallback> m_netCallback;
    std::atomic<IReplySink*> m_replySink;
    ScanCallback m_scanCallback;
    RingBlock m_ringBlock;
    Ring m_ring;
    // The arrival of the datagram in each ring slot, kept beside the slots under the ring's
    // own rule: written by the writer before the push that publishes the slot, read by the
    // reader before it consumes it. Zero-filled; untouched slots cost nothing.
    libutil::platform::DatagramArrival* const m_slotArrivals;
    int32_t m_detectorPort;
    // Outlives m_ioService, whose queue may hold copies that count themselves off it.
    reply_sharing::Member m_replySharing;
    boost::asio::io_service m_ioService;
    std::shared_ptr<boost::asio::io_service::work> m_work;
    // The listener and the latest send socket of each local address are read and replaced on
    // the host's thread and on the I/O thread; every use of these members, and every
    // operation on their sockets that can meet the other thread, happens under m_socketLock.
    std::shared_ptr<ReceivingSocket> m_listenSocket;
    std::vector<std::shared_ptr<ReceivingSocket>> m_sendSockets;
    // The send sockets that the ScanNetwork under way made, in the order made: each serves
    // every request of the scan from its address, and all go to the I/O thread together when
    // the scan ends. Host's thread only; the I/O thread knows none of them before that.
    std::vector<std::shared_ptr<ReceivingSocket>> m_scanSockets;
    // Where the I/O thread takes queued datagrams to, made on the first take.
    std::unique_ptr<ReceiveBatch> m_batch;
    std::unique_ptr<libutil::platform::Thread> m_ioThread;
    CSimpleJobT<CScannerImpl> m_drainJob;
    uint8_t m_sequence;
    FrameBuffer m_requestBuffer;
    FrameBuffer m_decodeBuffer;
    // The record handed to the host, the drain thread's alone; each reply rewrites it.
    ReusedReplyRecord m_reply;
    unsigned char m_ackFrame[24];
    iCmdDataParser* m_parser;
    SendFailures m_sendFailures;  // host's thread only

    std::mutex m_socketLock;
    // Where the adapter list comes from; the system's list unless a test substitutes one.
    libutil::platform::AdapterListSource m_adapterListSource;
    // The room the last adapter list read took: the next read offers as much at once.
    uint32_t m_adapterListRoom = libutil::platform::kAdapterListFirstBufferSize;
    // The network operations running on host threads; closed when destruction begins.
    CallsInFlight m_calls;
    // True while the drain thread delivers a record to the host. Set before it reads whether
    // destruction has begun, as CallsInFlight's admission does, so a destroy on another
    // thread sees either the delivery or none at all.
    std::atomic<bool> m_delivering{false};
    // The destroys under way inside this scanner's network callback, of any scanner.
    std::atomic<int> m_destroysInCallback{0};
};

#endif
