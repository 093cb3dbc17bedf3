/* A C99 host of the C interface: two scanners in one process, each with its own callback and
 * user_data, scan against the simulated detectors that the calling script started. Each
 * scanner must report both detectors, each callback must see only its own user_data, and
 * the records must carry the detectors' generations.
 * Usage: two_scanners SERIAL4 SERIAL5 [LOCAL_ADDRESS]   (generation-4 and generation-5
 * detector serials; the scans go out from LOCAL_ADDRESS, by default 127.0.0.1)
 * Exit status 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L

#include <fpdscan/fpdscan_c.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

typedef struct host_context {
    const char* name;
    pthread_mutex_t lock;
    int wrong_user_data;
    int found4;  /* records of the generation-4 detector, with generation 4 */
    int found5;
    int bad_records;
} host_context;

static host_context g_first = {"first", PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0};
static host_context g_second = {"second", PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0};
static const char* g_serial4;
static const char* g_serial5;
static const char* g_local_address = "127.0.0.1";

static void record(host_context* context, const fpdscan_net_device* device) {
    pthread_mutex_lock(&context->lock);
    if (strcmp(device->serial_number, g_serial4) == 0 && device->generation == 4)
        ++context->found4;
    else if (strcmp(device->serial_number, g_serial5) == 0 && device->generation == 5)
        ++context->found5;
    else
        ++context->bad_records;
    pthread_mutex_unlock(&context->lock);
}

/* One callback per scanner, so that each knows which user_data it must be given. */
static void on_first(const fpdscan_net_device* device, void* user_data) {
    if (user_data != &g_first) ++g_first.wrong_user_data;
    record((host_context*)user_data, device);
}

static void on_second(const fpdscan_net_device* device, void* user_data) {
    if (user_data != &g_second) ++g_second.wrong_user_data;
    record((host_context*)user_data, device);
}

static int found_both(host_context* context) {
    int done;
    pthread_mutex_lock(&context->lock);
    done = context->found4 > 0 && context->found5 > 0;
    pthread_mutex_unlock(&context->lock);
    return done;
}

/* Scans and waits until the scanner reported both detectors, at most about 10 s; repeats the
 * request every second, as a host does when a datagram may be lost. */
static int scan_until_found(fpdscan_scanner* scanner, host_context* context) {
    int round, i;
    for (round = 0; round < 10; ++round) {
        int32_t rc = fpdscan_scan_network(scanner, g_local_address, 0);
        if (rc != FPDSCAN_OK) {
            fprintf(stderr, "%s: scan: %s\n", context->name, fpdscan_result_text(rc));
            return 0;
        }
        for (i = 0; i < 20; ++i) {
            struct timespec pause = {0, 50 * 1000 * 1000};
            if (found_both(context)) return 1;
            nanosleep(&pause, NULL);
        }
    }
    return found_both(context);
}

static int own_namespace(void) {
    const char* outer = getenv("FPDSCAN_OUTER_NETNS");
#if defined(_WIN32)
    /* Under Wine the program cannot look at its namespace: scripts/wine-run.sh names the one
       it saw. */
    const char* inner = getenv("FPDSCAN_INNER_NETNS");
    fpdscan_adapter adapters[16];
    size_t count = 0, i;
    if (inner == NULL || inner[0] == '\0' || outer == NULL || outer[0] == '\0') return 0;
    if (strcmp(inner, outer) == 0) return 0;
    /* And what the socket layer sees: an address outside the test range is a real network. */
    if (fpdscan_list_adapters(adapters, 16, &count) != FPDSCAN_OK || count > 16) return 0;
    for (i = 0; i < count; ++i)
        if (strncmp(adapters[i].address, "10.77.", 6) != 0) return 0;
    return 1;
#else
    char here[128];
    ssize_t n = readlink("/proc/self/ns/net", here, sizeof here - 1);
    if (n <= 0 || outer == NULL || outer[0] == '\0') return 0;
    here[n] = '\0';
    return strcmp(here, outer) != 0;
#endif
}

int main(int argc, char** argv) {
    fpdscan_scanner* first = NULL;
    fpdscan_scanner* second = NULL;
    int ok = 1;
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s SERIAL4 SERIAL5 [LOCAL_ADDRESS]\n", argv[0]);
        return 2;
    }
    if (!own_namespace()) {
        fprintf(stderr, "two_scanners: not inside a fresh network namespace; refusing to scan\n");
        return 1;
    }
    g_serial4 = argv[1];
    g_serial5 = argv[2];
    if (argc == 4) g_local_address = argv[3];
    printf("library version %s\n", fpdscan_version());

    if (fpdscan_create(&first) != FPDSCAN_OK || fpdscan_create(&second) != FPDSCAN_OK) {
        fprintf(stderr, "no scanner could be made\n");
        return 1;
    }
    fpdscan_set_network_callback(first, on_first, &g_first);
    fpdscan_set_network_callback(second, on_second, &g_second);

    /* Replies go to the socket that sent the latest request, so each scanner is given its
       own turn. */
    if (!scan_until_found(first, &g_first)) {
        fprintf(stderr, "first scanner did not report both detectors\n");
        ok = 0;
    }
    if (!scan_until_found(second, &g_second)) {
        fprintf(stderr, "second scanner did not report both detectors\n");
        ok = 0;
    }
    fpdscan_destroy(first);
    fpdscan_destroy(second);

    printf("first: %d + %d records, second: %d + %d records\n", g_first.found4, g_first.found5,
           g_second.found4, g_second.found5);
    if (g_first.wrong_user_data != 0 || g_second.wrong_user_data != 0) {
        fprintf(stderr, "a callback was given another scanner's user_data (%d, %d times)\n",
                g_first.wrong_user_data, g_second.wrong_user_data);
        ok = 0;
    }
    if (g_first.bad_records != 0 || g_second.bad_records != 0) {
        fprintf(stderr, "records with a wrong serial or generation: %d, %d\n",
                g_first.bad_records, g_second.bad_records);
        ok = 0;
    }
    return ok ? 0 : 1;
}
