/* The smallest C consumer of the C interface: the header's version against the library's, and
 * one routine called, so that a static link pulls the routines in. */
#include <stdio.h>
#include <string.h>

#include "boxkit.h"

int main(void) {
    const char* v = boxkit_version();
    unsigned long n = boxkit_version_number();
    printf("boxkit %s (%lu), header %s (%d)\n", v, n, BOXKIT_VERSION, BOXKIT_VERSION_NUMBER);
    if (strcmp(v, BOXKIT_VERSION) != 0 || n != (unsigned long)BOXKIT_VERSION_NUMBER) return 1;
    boxkit_pc* pc = NULL;
    if (boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc) != BOXKIT_OK) return 1;
    boxkit_arg args[] = {boxkit_by_value(boxkit_int(0)), boxkit_by_value(boxkit_int(0)),
                         boxkit_by_value(boxkit_str("C")), boxkit_by_value(boxkit_int(7))};
    boxkit_value mode;
    int status = boxkit_call(pc, "PRNT", args, 4, &mode);
    const uint8_t* video = NULL;
    boxkit_pc_video(pc, BOXKIT_B800, &video);
    int ok = status == BOXKIT_OK && mode.type == BOXKIT_INTEGER && mode.u.integer == 3 && video[0] == 'C';
    boxkit_pc_free(pc);
    return ok ? 0 : 1;
}
