/* The native side of the C# binding's per-record benchmark: calls a network callback with one
 * record again and again, as the library's drain thread does, and times it. */
#include <fpdscan/fpdscan_c.h>
#include <time.h>

#if defined(_WIN32)
#define DRIVER_API __declspec(dllexport)
#else
#define DRIVER_API __attribute__((visibility("default")))
#endif

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void native_noop(const fpdscan_net_device* device, void* user_data) {
    (void)device;
    (void)user_data;
}

/* Calls callback `count` times with `device`; returns the nanoseconds it took. A null
 * callback times a native no-op callback instead, through a pointer the compiler cannot see. */
DRIVER_API int64_t record_bench_drive(fpdscan_net_callback callback,
                                      const fpdscan_net_device* device, int64_t count,
                                      void* user_data) {
    fpdscan_net_callback volatile target = callback != NULL ? callback : native_noop;
    int64_t i;
    const int64_t start = now_ns();
    for (i = 0; i < count; ++i) target(device, user_data);
    return now_ns() - start;
}
