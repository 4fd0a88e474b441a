/* The smallest C consumer of the C interface: it links libboxkit.so and asks its version. */
#include <stdio.h>
#include <string.h>

#include "boxkit.h"

int main(void) {
    const char* v = boxkit_version();
    printf("boxkit %s\n", v ? v : "(none)");
    return v != NULL && strlen(v) > 0 ? 0 : 1;
}
