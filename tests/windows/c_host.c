/* A host written in C, with no C++ ABI at all: it loads fpdscan.dll as a Windows program
 * does and calls the scanner's four operations through slots 0 to 3 of its table of virtual
 * operations, laid out by hand as a host built with Microsoft's compiler sees it (the
 * destructor comes after them). Exit status 0 when every call answered as specified. Runs in
 * a network namespace: the scanner opens its sockets, and slot 3 sends from 127.0.0.1. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct Scanner Scanner;
typedef void (*ScanCallbackFn)(int32_t kind, const void* record);
typedef void (*NetCallbackFn)(const void* record);

struct ScannerTable {
    int32_t (*SetScanCallback)(Scanner* self, ScanCallbackFn callback);        /* slot 0 */
    int32_t (*SetNetworkCallback)(Scanner* self, NetCallbackFn callback);      /* slot 1 */
    int32_t (*Scan)(Scanner* self, int32_t kind, const char* address);         /* slot 2 */
    int32_t (*ScanNetwork)(Scanner* self, const char* local, int32_t generation); /* slot 3 */
};
struct Scanner {
    const struct ScannerTable* table;
};

/* The USB record as the public header lays it out: 256 bytes, name at offset 4. */
struct UsbRecord {
    int32_t productCode;
    char name[32];
    unsigned char knownModel;
    unsigned char reserved[219];
};
typedef char UsbRecordIs256[sizeof(struct UsbRecord) == 256 ? 1 : -1];

static int g_usbCalls;
static int g_failures;

static void OnScan(int32_t kind, const void* record) {
    const struct UsbRecord* usb = (const struct UsbRecord*)record;
    ++g_usbCalls;
    printf("usb kind=%d product=%d known=%d name=%.32s\n", (int)kind, (int)usb->productCode,
           (int)usb->knownModel, usb->name);
    if (kind != 2 || usb->productCode != 146 || usb->knownModel != 1 ||
        strncmp(usb->name, "vornC-100", 9) != 0)
        ++g_failures;
}

static void OnNetwork(const void* record) { (void)record; }

static void Expect(const char* what, int32_t got, int32_t want) {
    printf("%-44s %d%s\n", what, (int)got, got == want ? "" : " (wrong)");
    if (got != want) ++g_failures;
}

int main(void) {
    HMODULE dll = LoadLibraryA("fpdscan.dll");
    if (dll == NULL) {
        printf("fpdscan.dll not loaded: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    /* Through the generic function type, as the system's own headers advise. */
    Scanner* (*create)(void) =
        (Scanner * (*)(void))(void (*)(void))GetProcAddress(dll, "CreateScannerObj");
    void (*destroy)(Scanner*) =
        (void (*)(Scanner*))(void (*)(void))GetProcAddress(dll, "DestroyScannerObj");
    if (create == NULL || destroy == NULL) {
        printf("an entry point is missing\n");
        return 1;
    }
    Scanner* scanner = create();
    if (scanner == NULL) {
        printf("no scanner\n");
        return 1;
    }
    Expect("slot 2 Scan(USB) without a scan callback", scanner->table->Scan(scanner, 2, NULL),
           6);
    Expect("slot 0 SetScanCallback", scanner->table->SetScanCallback(scanner, &OnScan), 0);
    Expect("slot 1 SetNetworkCallback", scanner->table->SetNetworkCallback(scanner, &OnNetwork),
           0);
    Expect("slot 2 Scan(USB)", scanner->table->Scan(scanner, 2, NULL), 0);
    Expect("USB devices reported", g_usbCalls, 1);
    Expect("slot 2 Scan(kind 7)", scanner->table->Scan(scanner, 7, NULL), 20);
    Expect("slot 2 Scan(network, no address)", scanner->table->Scan(scanner, 1, NULL), 20);
    Expect("slot 3 ScanNetwork(\"not an address\", 4)",
           scanner->table->ScanNetwork(scanner, "not an address", 4), 20);
    Expect("slot 3 ScanNetwork(\"127.0.0.1\", 4)",
           scanner->table->ScanNetwork(scanner, "127.0.0.1", 4), 0);
    destroy(scanner);
    FreeLibrary(dll);
    printf("%s\n", g_failures == 0 ? "c host: all calls answered as specified" : "c host: FAILED");
    return g_failures == 0 ? 0 : 1;
}
