/* The baseline of the package's routine call: the C interface's call by name, in a loop.
 * Prints the nanoseconds a call of PRNT(0, 0, "Hello", 0x1E) takes, the best of several runs. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "boxkit.h"

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char** argv) {
    const long n = argc > 1 ? atol(argv[1]) : 1000000;
    boxkit_pc* pc = NULL;
    if (boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc) != BOXKIT_OK) return 1;
    const boxkit_arg args[4] = {boxkit_by_value(boxkit_int(0)), boxkit_by_value(boxkit_int(0)),
                                boxkit_by_value(boxkit_str("Hello")), boxkit_by_value(boxkit_int(0x1E))};
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        const double t0 = now_ns();
        for (long k = 0; k < n; ++k) {
            boxkit_value r;
            if (boxkit_call(pc, "PRNT", args, 4, &r) != BOXKIT_OK) return 1;
        }
        const double per = (now_ns() - t0) / (double)n;
        if (per < best) best = per;
    }
    printf("%.1f\n", best);
    boxkit_pc_free(pc);
    return 0;
}
