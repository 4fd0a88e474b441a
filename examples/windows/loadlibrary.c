/* boxkit.dll loaded at run time on Windows, with no import library and no header at build time:
 * LoadLibraryW finds the DLL (beside the program or on PATH), GetProcAddress each function.
 * Prints the library's version and a line that PRNT wrote, read back from video memory.
 *
 *   x86_64-w64-mingw32-gcc loadlibrary.c -o loadlibrary.exe   (or cl loadlibrary.c) */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The functions this program calls, as boxkit.h declares them. */
typedef struct boxkit_pc boxkit_pc;
typedef const char* (*version_fn)(void);
typedef int (*pc_new_fn)(int machine, boxkit_pc** out);
typedef void (*pc_free_fn)(boxkit_pc* pc);
typedef int (*run_script_fn)(boxkit_pc* pc, const char* source, size_t len, const char* name);
typedef int (*pc_video_fn)(const boxkit_pc* pc, int segment, const uint8_t** video);
typedef const char* (*last_error_fn)(void);

int main(void) {
    HMODULE dll = LoadLibraryW(L"boxkit.dll");
    if (dll == NULL) {
        fprintf(stderr, "loadlibrary: boxkit.dll not found (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    version_fn version = (version_fn)(void (*)(void))GetProcAddress(dll, "boxkit_version");
    pc_new_fn pc_new = (pc_new_fn)(void (*)(void))GetProcAddress(dll, "boxkit_pc_new");
    pc_free_fn pc_free = (pc_free_fn)(void (*)(void))GetProcAddress(dll, "boxkit_pc_free");
    run_script_fn run_script = (run_script_fn)(void (*)(void))GetProcAddress(dll, "boxkit_run_script");
    pc_video_fn pc_video = (pc_video_fn)(void (*)(void))GetProcAddress(dll, "boxkit_pc_video");
    last_error_fn last_error = (last_error_fn)(void (*)(void))GetProcAddress(dll, "boxkit_last_error");
    if (!version || !pc_new || !pc_free || !run_script || !pc_video || !last_error) {
        fprintf(stderr, "loadlibrary: boxkit.dll lacks a function\n");
        return 1;
    }
    boxkit_pc* pc = NULL;
    const uint8_t* video = NULL;
    const char text[] = "Hello from boxkit.dll";
    char script[80];
    snprintf(script, sizeof script, "PRNT(0, 0, \"%s\", 0x1E)\n", text);
    /* 0 is BOXKIT_MACHINE_SIM, 1 BOXKIT_B800 and 0 BOXKIT_OK in boxkit.h. */
    if (pc_new(0, &pc) != 0 || run_script(pc, script, strlen(script), "hello") != 0 || pc_video(pc, 1, &video) != 0) {
        fprintf(stderr, "loadlibrary: %s\n", last_error());
        return 1;
    }
    printf("boxkit %s: ", version());
    for (size_t col = 0; col < strlen(text); ++col) putchar(video[2 * col]);
    printf(" (attribute %02X)\n", video[1]);
    pc_free(pc);
    FreeLibrary(dll);
    return 0;
}
