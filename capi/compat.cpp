// Symbols kept for programs linked against earlier versions of libboxkit.so.0: each forwards to
// the current function under the version node the program bound it to.
#include "capi/boxkit.h"

// boxkit_run_script was exported in BOXKIT_0 before it got its own node, BOXKIT_0.2.0.
#if defined(__clang__)
__asm__(".symver boxkit_run_script_v0, boxkit_run_script@BOXKIT_0");
#define BOXKIT_COMPAT_V0
#else
#define BOXKIT_COMPAT_V0 __attribute__((symver("boxkit_run_script@BOXKIT_0")))
#endif
extern "C" BOXKIT_API BOXKIT_COMPAT_V0 int boxkit_run_script_v0(boxkit_pc* pc, const char* source, size_t len,
                                                                const char* file);
extern "C" int boxkit_run_script_v0(boxkit_pc* pc, const char* source, size_t len, const char* file) {
    return boxkit_run_script(pc, source, len, file);
}
