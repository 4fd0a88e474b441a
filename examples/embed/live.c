/* A script's screen shown live in the terminal: the script runs on a simulated PC, and every
 * busy-wait of its animations advances a virtual clock by its turns at the pace of a PC of the
 * period; whenever the clock crosses a frame (25 a second) the ANSI renderer writes what
 * changed since the last frame, and the program sleeps that virtual time.
 *
 *   live SCRIPT.bk [--fast]     (--fast: no sleeping, every frame still drawn) */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <boxkit.h>

#define FRAME_NS 40000000ull

struct live {
    boxkit_pc* pc;
    boxkit_ansi* ansi;
    int fast;
    unsigned long long now_ns;  /* virtual time */
    unsigned long long shown_ns; /* virtual time of the last frame */
    unsigned long frames;
};

static void draw(struct live* v) {
    char* out = NULL;
    size_t len = 0;
    if (boxkit_ansi_frame(v->ansi, v->pc, &out, &len) == BOXKIT_OK) {
        fwrite(out, 1, len, stdout);
        fflush(stdout);
        ++v->frames;
    }
    boxkit_free(out);
}

static void on_wait(void* user, int kind, uint32_t turns) {
    struct live* v = user;
    const unsigned long long per = kind == BOXKIT_WAIT_RING ? BOXKIT_PERIOD_RING_NS : BOXKIT_PERIOD_CELL_NS;
    v->now_ns += per * turns;
    if (v->now_ns / FRAME_NS == v->shown_ns / FRAME_NS) return;
    draw(v);
    if (!v->fast) {
        const unsigned long long ns = v->now_ns - v->shown_ns;
        struct timespec pause;
        pause.tv_sec = (time_t)(ns / 1000000000ull);
        pause.tv_nsec = (long)(ns % 1000000000ull);
        nanosleep(&pause, NULL);
    }
    v->shown_ns = v->now_ns;
}

static char* read_file(const char* path, size_t* len) {
    FILE* f = fopen(path, "rb");
    char* text = NULL;
    size_t cap = 0, n = 0, got;
    if (f == NULL) return NULL;
    do {
        if (n == cap) {
            char* more = realloc(text, cap = cap * 2 + 4096);
            if (more == NULL) break;
            text = more;
        }
        got = fread(text + n, 1, cap - n, f);
        n += got;
    } while (got > 0);
    fclose(f);
    *len = n;
    return text;
}

int main(int argc, char** argv) {
    struct live v;
    char* source;
    size_t len = 0;
    int status;
    const char* lang = getenv("LANG");
    const int utf8 = lang != NULL && (strstr(lang, "UTF-8") != NULL || strstr(lang, "utf8") != NULL);
    if (argc < 2) {
        fprintf(stderr, "usage: live SCRIPT.bk [--fast]\n");
        return 2;
    }
    source = read_file(argv[1], &len);
    if (source == NULL) {
        fprintf(stderr, "live: cannot read '%s'\n", argv[1]);
        return 2;
    }
    memset(&v, 0, sizeof v);
    v.fast = argc > 2 && strcmp(argv[2], "--fast") == 0;
    if (boxkit_pc_new(BOXKIT_MACHINE_SIM, &v.pc) != BOXKIT_OK ||
        boxkit_ansi_new(utf8 ? BOXKIT_CHARSET_UTF8 : BOXKIT_CHARSET_ASCII, BOXKIT_COLOUR_16, BOXKIT_BIT7_BLINK, 0, 0,
                        &v.ansi) != BOXKIT_OK) {
        fprintf(stderr, "live: %s\n", boxkit_last_error());
        return 1;
    }
    boxkit_pc_set_wait_handler(v.pc, on_wait, &v);
    fputs("\x1b[?25l", stdout); /* no cursor while it plays */
    draw(&v);
    status = boxkit_run_script(v.pc, source, len, argv[1]);
    draw(&v); /* the screen as the script left it */
    printf("\x1b[0m\x1b[?25h\x1b[26;1H");
    if (status != BOXKIT_OK) fprintf(stderr, "%s\n", boxkit_last_error());
    else fprintf(stderr, "%lu frames\n", v.frames);
    boxkit_ansi_free(v.ansi);
    boxkit_pc_free(v.pc);
    free(source);
    return status == BOXKIT_OK ? 0 : 1;
}
