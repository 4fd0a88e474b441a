/* A menu in a box from C: open it with XBXX, print the choices into it with PRNT, close it
 * again with IMBOX from the image of the screen taken before the box was drawn. The screen is
 * printed as text with the box open and again once it is closed.
 *
 *   cc menu.c -o menu $(pkg-config --cflags --libs boxkit-c) && ./menu   (add "ascii" for
 *   a terminal without UTF-8) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boxkit.h>

static void check(int status, const char* what) {
    if (status != BOXKIT_OK) {
        fprintf(stderr, "menu: %s: %s\n", what, boxkit_last_error());
        exit(1);
    }
}

/* Calls a routine whose arguments are all numbers but for one string at position text_at
 * (from 0; -1 for none). */
static void call(boxkit_pc* pc, const char* name, const int* numbers, size_t count, int text_at, const char* text,
                 size_t text_len) {
    boxkit_arg args[12];
    size_t k;
    for (k = 0; k < count; ++k)
        args[k] = boxkit_by_value((int)k == text_at ? boxkit_bytes(text, text_len) : boxkit_int(numbers[k]));
    check(boxkit_call(pc, name, args, count, NULL), name);
}

static void print(boxkit_pc* pc, int to, int col, const char* text, int attr) {
    const int numbers[] = {to, col, 0, attr};
    call(pc, "PRNT", numbers, 4, 2, text, strlen(text));
}

static void show(const boxkit_pc* pc, int charset) {
    char* text = NULL;
    size_t len = 0;
    check(boxkit_render_text(pc, charset, &text, &len), "render");
    fwrite(text, 1, len, stdout);
    boxkit_free(text);
}

int main(int argc, char** argv) {
    const int charset = argc > 1 && strcmp(argv[1], "ascii") == 0 ? BOXKIT_CHARSET_ASCII : BOXKIT_CHARSET_UTF8;
    boxkit_pc* pc = NULL;
    const uint8_t* video = NULL;
    /* The box is rows 5 to 15, columns 10 to 50; its shadow falls on row 16 and column 51. */
    enum { top = 5, left = 10, bottom = 16, right = 51, width = right - left + 1 };
    static char under[2 * width * (bottom - top + 1)];
    int row;

    check(boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc), "new PC");
    check(boxkit_pc_video(pc, BOXKIT_B800, &video), "video");
    {
        const int background[] = {0, 0, 24, 79, 0x17, 0};
        call(pc, "ATT", background, 6, 5, "\xB0", 1); /* a shaded desktop to open the menu over */
    }
    print(pc, 0, 0, " Reports", 0x70);

    for (row = top; row <= bottom; ++row) /* the screen under the box and its shadow */
        memcpy(under + 2 * width * (row - top), video + 160 * row + 2 * left, 2 * width);
    {
        const int box[] = {5, 10, 15, 50, 0x1E, 3, 0x08, 0, 7};
        call(pc, "XBXX", box, 9, 7, "", 0);
    }
    print(pc, 6, 12, "Choose a report", 0x1F);
    print(pc, 8, 14, "1  Sales by region", 0x1E);
    print(pc, 9, 14, "2  Stock on hand", 0x1E);
    print(pc, 10, 14, "3  Overdue accounts", 0x1E);
    print(pc, 12, 14, "Esc  back", 0x1A);
    {
        const int bar[] = {8, 12, 8, 48, 0x70};
        call(pc, "ATT", bar, 5, -1, NULL, 0);
    }
    show(pc, charset);

    {
        const int imbox[] = {top, left, bottom, right, 0, 3};
        call(pc, "IMBOX", imbox, 6, 4, under, sizeof under);
    }
    show(pc, charset);
    boxkit_pc_free(pc);
    return 0;
}
