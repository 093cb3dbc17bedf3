/* The C interface's example: scans from 127.0.0.1 and prints each detector that answers.
   Built against an installed fpdscan-c through pkg-config or its CMake package (Makefile,
   CMakeLists.txt). */
#define _POSIX_C_SOURCE 200809L
#include <fpdscan/fpdscan_c.h>
#include <stdio.h>
#include <unistd.h>

/* Runs on the scanner's drain thread; *d is valid only during the call. */
static void on_device(const fpdscan_net_device* d, void* user_data) {
    printf("%s: %s at %s, generation %d\n", (const char*)user_data, d->serial_number,
           d->ip_address, (int)d->generation);
}

int main(void) {
    fpdscan_scanner* scanner;
    int32_t rc = fpdscan_create(&scanner);
    if (rc != FPDSCAN_OK) return fprintf(stderr, "%s\n", fpdscan_result_text(rc)), 1;
    fpdscan_set_network_callback(scanner, on_device, "bench 1");
    rc = fpdscan_scan_network(scanner, "127.0.0.1", 0); /* NULL: from every local address */
    if (rc != FPDSCAN_OK) fprintf(stderr, "scan: %s\n", fpdscan_result_text(rc));
    sleep(1);                 /* replies arrive while the detectors answer */
    fpdscan_destroy(scanner); /* no callback runs after it returns */
    return rc == FPDSCAN_OK ? 0 : 1;
}
