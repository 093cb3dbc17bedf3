/* fpdscan C interface: discovery of flat-panel X-ray detectors on the local IPv4 networks and
 * on USB, for C and for every language that calls C. Plain C99; link with -lfpdscan-c.
 *
 * Calling order: fpdscan_create, the callbacks, any number of scans, fpdscan_destroy.
 *
 * Threads: call one scanner from one thread at a time; different scanners are independent.
 * The network callback runs on the scanner's own drain thread, never on yours, in batches
 * about every 100 ms, also while you are inside any call of the scanner and after
 * fpdscan_scan_network returned: a network scan has no end signal. The USB callback runs on
 * your thread inside fpdscan_scan_usb, before it returns. Each callback receives the
 * user_data given with it.
 *
 * Lifetimes: a record pointer is valid only until the callback returns; copy what you keep.
 * No callback runs after fpdscan_destroy returns. The scanner's sockets are its own: a
 * descriptor replaced under it (dup2) is not detected, and what follows is undefined.
 *
 * Callbacks must return. One that blocks holds up every later network find of its scanner;
 * when it is still running 200 ms after fpdscan_destroy began, its thread is ended by force:
 * on POSIX systems by thread cancellation, which unwinds the callback's stack, so locks held
 * by C++ guards are released, a pthread mutex locked by hand stays locked for ever, and a
 * C++ catch-all that does not rethrow, or a noexcept function, aborts the process.
 * A callback may call fpdscan_destroy on its own scanner, or on another scanner of the process,
 * also when that scanner's callback destroys this one at the same time: no further callback
 * of the destroyed scanner begins once fpdscan_destroy returns, and its memory is freed once
 * its own callback under way has returned. From a callback, fpdscan_destroy waits up to
 * 200 ms for another scanner's callback under way (not for one that is itself inside
 * fpdscan_destroy). A C++ exception thrown by a callback costs only the record it was given;
 * it never leaves the library. A callback must not leave by longjmp, and no scanner may be
 * destroyed twice: both are undefined.
 *
 * Within one process every scanner sees every reply. Each scanner listens on port 27999 of
 * every address and binds that port of the addresses it sends from, and the system hands a
 * reply addressed to one address and port to one socket only, the one bound last; the scanner
 * that receives such a reply hands a copy to every other scanner of this library in the
 * process whose network is open, which delivers it as its own (a generation-5 frame is
 * acknowledged once, by the scanner that received it). A broadcast reply reaches every
 * scanner by itself. A scanner whose queue is full, or that is being destroyed, loses the
 * copy. Scanners of different processes cannot share: two that scan from one address at the
 * same time compete for the replies and each may miss some (fpdscan and fpdscan doctor warn).
 *
 * A call that begins while fpdscan_destroy of the same scanner runs on another thread returns
 * FPDSCAN_E_INVALID_ARGUMENT; a call after fpdscan_destroy has returned is undefined. */
#ifndef FPDSCAN_FPDSCAN_C_H
#define FPDSCAN_FPDSCAN_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(BUILDING_FPDSCAN_C)
#define FPDSCAN_C_API __declspec(dllexport)
#elif defined(USING_FPDSCAN_C)
#define FPDSCAN_C_API __declspec(dllimport)
#else
#define FPDSCAN_C_API
#endif
#else
#define FPDSCAN_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. The positive ones are the scanner's own codes, with the same numbers as
 * FpdResult of the C++ interface; the negative ones belong to this interface. A USB
 * enumeration that fails inside the USB connection library gives FPDSCAN_E_USB_ENUMERATION,
 * never that library's own number, which fpdscan_scan_usb hands back separately. */
#define FPDSCAN_OK 0
#define FPDSCAN_E_NO_CONNECTION_OBJECT 2   /* the USB library made no connection object */
#define FPDSCAN_E_NO_SCAN_CALLBACK 6       /* C++ interface only: Scan without ScanCallback */
#define FPDSCAN_E_USB_LIBRARY_NOT_LOADED 9 /* the USB connection library cannot be loaded */
#define FPDSCAN_E_USB_LIBRARY_INCOMPLETE 10 /* it lacks one of its two entry points */
#define FPDSCAN_E_SCAN_FAILED 20           /* the scan failed: an address text that is not one */
#define FPDSCAN_E_SEND_INCOMPLETE 32       /* a single-address scan sent less than the request */
#define FPDSCAN_E_INVALID_ARGUMENT (-1)    /* null scanner or pointer, or an unknown generation */
#define FPDSCAN_E_CREATE_FAILED (-2)       /* no scanner could be made (memory, threads) */
#define FPDSCAN_E_USB_ENUMERATION (-3)     /* the USB library's enumeration reported a failure */
#define FPDSCAN_E_ADAPTER_LIST (-4)        /* the list of local adapters cannot be read */

/* A network find. Fixed layout, 912 bytes, native byte order; every byte not named is 0.
 * The fields from arrival_address on follow the 664 bytes of the first layout, which keep
 * their places, so a host built against that layout reads its fields unchanged. They tell
 * where the reply arrived, from the datagram's packet information and the system's
 * description of the receiving interface; all are zero bytes when the system did not say
 * (arrival_interface_index is then 0). */
typedef struct fpdscan_net_device {
    int32_t product_code;            /* 0 to 65535 */
    int32_t config_byte;             /* configuration replies: block byte 226; otherwise 0 */
    char serial_number[64];          /* 13 or 19 bytes from the wire, then zero bytes; a zero
                                        byte inside them ends the C text early */
    char ip_address[64];             /* the replying sender's IPv4 address text */
    unsigned char config_block[512]; /* configuration replies: the block; otherwise zeros */
    int32_t generation;              /* 4 or 5: the protocol generation of the reply */
    int32_t reserved;
    int64_t received_us;             /* wall clock, microseconds since 1970-01-01 UTC, when
                                        the scanner took the reply from its receive queue
                                        (within about 100 ms of its arrival) */
    char arrival_address[16];        /* the local IPv4 address the reply was sent to; for a
                                        broadcast, the receiving adapter's address whose
                                        subnet holds the sender, else its first address */
    char arrival_netmask[16];        /* the netmask of arrival_address; "" when unknown */
    char arrival_destination[16];    /* the destination address as the sender wrote it:
                                        arrival_address, or a broadcast address */
    uint32_t arrival_interface_index; /* the system's index of the receiving interface */
    int32_t arrival_reserved;
    char arrival_interface[64];      /* the interface's name, as fpdscan_list_adapters names
                                        it (Linux "eth1"; Windows the adapter name) */
    char arrival_friendly_name[128]; /* Windows: the adapter's friendly name ("Ethernet 2"),
                                        UTF-8; elsewhere arrival_interface */
} fpdscan_net_device;

/* A USB find. Fixed layout, 256 bytes. */
typedef struct fpdscan_usb_device {
    int32_t product_code;      /* from the model letter after the brand word; 0 when unknown */
    char name[32];             /* first 32 bytes of the device name; no terminator if 32+ long */
    unsigned char known_model; /* 1 when product_code is not 0 */
    unsigned char reserved[219];
} fpdscan_usb_device;

/* One IPv4 address of a local adapter. Fixed layout, 96 bytes; each text NUL-terminated. */
typedef struct fpdscan_adapter {
    char name[64];    /* the interface name; a longer one is cut to 63 bytes */
    char address[16]; /* dotted decimal */
    char netmask[16]; /* dotted decimal; "0.0.0.0" when the system gives none */
} fpdscan_adapter;

/* Where a network find sits among the local adapters (fpdscan_place_device). Fixed layout,
 * 224 bytes; each text NUL-terminated, "" when not told. */
typedef struct fpdscan_placement {
    char adapter[64];         /* the adapter's name ("loopback" for 127.0.0.0/8); "" when
                                 the find cannot be placed */
    char local_address[16];   /* this machine's address on that adapter */
    char netmask[16];         /* the netmask of local_address; "" when unknown */
    char local_subnet[40];    /* off_subnet and placed: local_address with its prefix,
                                 "10.77.2.1/24" (a mask that is no prefix: "A mask M") */
    char detector_subnet[40]; /* ... the subnet the detector's address would go in,
                                 "10.77.2.0/24" */
    char adapter_subnet[40];  /* ... the subnet the adapter would need an address in,
                                 "192.168.10.0/24" */
    int32_t from_arrival;     /* 1: placed on the adapter the reply arrived on; 0: on the
                                 adapter whose subnet holds the address, or not placed */
    int32_t off_subnet;       /* 1: the address is outside the subnet of the adapter it is
                                 placed on, or, not placed, outside every adapter's subnet:
                                 the detector answered but is likely not reachable */
} fpdscan_placement;

typedef struct fpdscan_scanner fpdscan_scanner;

typedef void (*fpdscan_net_callback)(const fpdscan_net_device* device, void* user_data);
typedef void (*fpdscan_usb_callback)(const fpdscan_usb_device* device, void* user_data);

/* Makes a scanner, opens its network endpoint (UDP port 27999) and starts its threads; stores
 * it in *scanner. Returns FPDSCAN_OK, FPDSCAN_E_INVALID_ARGUMENT (scanner is null) or
 * FPDSCAN_E_CREATE_FAILED (*scanner is then null). An endpoint that cannot be opened, the
 * port held by a program without address reuse, is not an error: the scanner serves USB
 * scans and tries the network again on each network scan and network callback change. */
FPDSCAN_C_API int32_t fpdscan_create(fpdscan_scanner** scanner);

/* Stops the scanner's threads, closes its sockets and frees it; null is ignored. Called once
 * per scanner. From a callback: see the top of this file. */
FPDSCAN_C_API void fpdscan_destroy(fpdscan_scanner* scanner);

/* Installs the callback for network finds (null: none) and its user_data. When it returns,
 * no call of the previous callback is under way on another thread, and none follows: it
 * waits for one that is (called from the network callback itself, it does not). Returns
 * FPDSCAN_OK or FPDSCAN_E_INVALID_ARGUMENT. */
FPDSCAN_C_API int32_t fpdscan_set_network_callback(fpdscan_scanner* scanner,
                                                   fpdscan_net_callback callback,
                                                   void* user_data);

/* Installs the callback for USB finds (null: none) and its user_data. Returns FPDSCAN_OK or
 * FPDSCAN_E_INVALID_ARGUMENT. */
FPDSCAN_C_API int32_t fpdscan_set_usb_callback(fpdscan_scanner* scanner,
                                               fpdscan_usb_callback callback, void* user_data);

/* Broadcasts the discovery request to 255.255.255.255 port 27888 from port 27999 of the
 * local IPv4 address text local_address, or of every local IPv4 address when it is null or
 * "0.0.0.0", in protocol generation 4, 5, or both (0: 4 first). Returns at once; finds
 * arrive through the network callback. Result: FPDSCAN_OK (a scan from every address always
 * gives it, also when nothing could be sent), FPDSCAN_E_SEND_INCOMPLETE (one address: the
 * request did not go out whole, say the address is not this machine's),
 * FPDSCAN_E_SCAN_FAILED (a text that is not an IPv4 address in full dotted form, IPv6 texts
 * such as "::1" among them) or
 * FPDSCAN_E_INVALID_ARGUMENT (null scanner, generation other than 0, 4 and 5). */
FPDSCAN_C_API int32_t fpdscan_scan_network(fpdscan_scanner* scanner, const char* local_address,
                                           int32_t generation);

/* A request of the last fpdscan_scan_network that did not go out: the local address it was
 * to be sent from, the system's error number (errno; a Windows Sockets code on Windows) and
 * a short English text of the cause, such as "out of file descriptors". */
#define FPDSCAN_SEND_FAILURES_KEPT 4
typedef struct fpdscan_send_failure {
    char address[16];     /* dotted IPv4 text, NUL-terminated */
    int32_t system_error;
    char reason[108];     /* NUL-terminated */
} fpdscan_send_failure;

/* What the last fpdscan_scan_network of this scanner could not send, on the thread that made
 * it: *requests (may be null) receives the number of requests it tried, one per address and
 * generation, *failed the number of them that did not go out whole, and failures the first
 * min(capacity, *failed, FPDSCAN_SEND_FAILURES_KEPT) of them in the order they were tried. A
 * scan from every address returns FPDSCAN_OK whatever its sends did; this is how a host
 * learns which addresses failed and why. A scan needs only one free descriptor beyond those
 * the scanner holds: when the process's descriptor table is full, the sockets of addresses
 * sent from earlier are closed, oldest first, and their replies reach the scanner's listener.
 * Result: FPDSCAN_OK or FPDSCAN_E_INVALID_ARGUMENT (null scanner or failed, or failures null
 * with capacity above 0, or a scanner being destroyed). */
FPDSCAN_C_API int32_t fpdscan_send_failures(fpdscan_scanner* scanner,
                                            fpdscan_send_failure* failures, size_t capacity,
                                            uint32_t* requests, uint32_t* failed);

/* Lists the USB devices through the USB connection library, calling the USB callback once
 * per device on this thread before it returns. Result: FPDSCAN_OK (also with no device),
 * FPDSCAN_E_USB_LIBRARY_NOT_LOADED, FPDSCAN_E_USB_LIBRARY_INCOMPLETE,
 * FPDSCAN_E_NO_CONNECTION_OBJECT, FPDSCAN_E_USB_ENUMERATION with the USB library's own
 * nonzero result stored in *vendor_result (when vendor_result is not null; it is set to 0
 * otherwise), FPDSCAN_E_SCAN_FAILED (memory ran out) or FPDSCAN_E_INVALID_ARGUMENT. The USB
 * library's device table holds 100 entries: a listing covers at most 100 attached devices. */
FPDSCAN_C_API int32_t fpdscan_scan_usb(fpdscan_scanner* scanner, int32_t* vendor_result);

/* Lists the IPv4 addresses of the local adapters, loopback left out: the addresses that a scan
 * from every local address sends from, in the order it sends, with their netmasks, so that a
 * host can tell which adapter's subnet holds a detector's address. Stores up to capacity
 * entries in adapters and the number of entries there are in *count; when *count exceeds
 * capacity, call again with room for *count (the list may have grown meanwhile). Result:
 * FPDSCAN_OK (also with no adapter: *count is 0), FPDSCAN_E_ADAPTER_LIST (*count is 0) or
 * FPDSCAN_E_INVALID_ARGUMENT (count null, or adapters null with capacity above 0). Needs no
 * scanner; any thread. */
FPDSCAN_C_API int32_t fpdscan_list_adapters(fpdscan_adapter* adapters, size_t capacity,
                                            size_t* count);

/* A short English text for any result code of this interface or of the C++ interface, as a
 * static string; "unknown result code" for others. Never null. */
FPDSCAN_C_API const char* fpdscan_result_text(int32_t code);

/* The neutral model name of a product code ("model 4" for 229, "model 1" for 111, "model C"
 * for 146) as a static string, or null when the code is not a known model. */
FPDSCAN_C_API const char* fpdscan_model_name(int32_t product_code);

/* Places the network find `device` among the local adapters: on the adapter its reply
 * arrived on when the record tells (its arrival fields), else on the first of the `count`
 * entries of `adapters` (as fpdscan_list_adapters gives them) whose subnet holds its
 * address. An address of 127.0.0.0/8 is placed on "loopback" at `loopback_address` (the
 * scan's own loopback address; null or not a loopback address: 127.0.0.1). `adapters` null
 * means the adapter list is not known: a find whose arrival is not told is then not placed
 * and not called off-subnet (an empty list, adapters non-null and count 0, is known). Result: FPDSCAN_OK, or FPDSCAN_E_INVALID_ARGUMENT (device or
 * placement null, or adapters null with count above 0). Any thread. */
FPDSCAN_C_API int32_t fpdscan_place_device(const fpdscan_net_device* device,
                                           const fpdscan_adapter* adapters, size_t count,
                                           const char* loopback_address,
                                           fpdscan_placement* placement);

/* The version of the library that is loaded, "MAJOR.MINOR.PATCH", as a static string. */
FPDSCAN_C_API const char* fpdscan_version(void);

#ifdef __cplusplus
}
#endif

#endif /* FPDSCAN_FPDSCAN_C_H */
