/* The C interface used from C99: calls, values, the by-reference report and the codes of bad
 * input. A plain program: it prints each failed check and exits non-zero when any failed. */
#include <stdio.h>
#include <string.h>

#include "boxkit.h"

static int failures = 0;

#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) {                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                   \
        }                                                                 \
    } while (0)

static const uint8_t* b800(const boxkit_pc* pc) {
    const uint8_t* video = NULL;
    CHECK(boxkit_pc_video(pc, BOXKIT_B800, &video) == BOXKIT_OK);
    return video;
}

/* PRNT writes its string at row and column and answers the video mode. */
static void test_call(boxkit_pc* pc) {
    boxkit_arg args[4];
    boxkit_value result;
    const uint8_t* video = b800(pc);
    args[0] = boxkit_by_value(boxkit_int(12));
    args[1] = boxkit_by_value(boxkit_double(34.9)); /* truncated to 34 */
    args[2] = boxkit_by_value(boxkit_bytes("Hi\0!", 4));
    args[3] = boxkit_by_value(boxkit_int(0x1F));
    CHECK(boxkit_call(pc, "prnt", args, 4, &result) == BOXKIT_OK);
    CHECK(result.type == BOXKIT_INTEGER && result.u.integer == 3);
    CHECK(video[2 * (80 * 12 + 34)] == 'H' && video[2 * (80 * 12 + 34) + 1] == 0x1F);
    CHECK(video[2 * (80 * 12 + 36)] == 0 && video[2 * (80 * 12 + 36) + 1] == 0x1F);
    CHECK(video[2 * (80 * 12 + 37)] == '!');
}

/* TAKEOUT hands back a string owned by the PC. */
static void test_string_result(boxkit_pc* pc) {
    boxkit_arg args[3];
    boxkit_value result;
    args[0] = boxkit_by_value(boxkit_str("alpha;beta;gamma"));
    args[1] = boxkit_by_value(boxkit_str(";"));
    args[2] = boxkit_by_value(boxkit_int(2));
    CHECK(boxkit_call(pc, "TakeOut", args, 3, &result) == BOXKIT_OK);
    CHECK(result.type == BOXKIT_CHARACTER && result.u.str.len == 4);
    CHECK(memcmp(result.u.str.bytes, "beta", 5) == 0); /* and the zero behind it */
}

static int same_value(const boxkit_value* a, const boxkit_value* b) {
    size_t k;
    if (a->type != b->type) return 0;
    switch (a->type) {
        case BOXKIT_INTEGER: return a->u.integer == b->u.integer;
        case BOXKIT_DOUBLE: return a->u.number == b->u.number;
        case BOXKIT_LOGICAL: return (a->u.logical != 0) == (b->u.logical != 0);
        case BOXKIT_DATE:
            return a->u.date.year == b->u.date.year && a->u.date.month == b->u.date.month &&
                   a->u.date.day == b->u.date.day;
        case BOXKIT_CHARACTER:
            return a->u.str.len == b->u.str.len &&
                   (a->u.str.len == 0 || memcmp(a->u.str.bytes, b->u.str.bytes, a->u.str.len) == 0);
        case BOXKIT_ARRAY:
            if (a->u.array.len != b->u.array.len) return 0;
            for (k = 0; k < a->u.array.len; ++k)
                if (!same_value(&a->u.array.elems[k], &b->u.array.elems[k])) return 0;
            return 1;
        default: return 1;
    }
}

/* Every kind of value passed by reference comes back as the routine saw it; ALENG counts the
 * elements that are not NIL, and a value of no listed type reads as NIL. */
static void test_round_trip(boxkit_pc* pc) {
    boxkit_value inner[3];
    boxkit_value outer[9];
    boxkit_arg args[2];
    boxkit_value result;
    size_t k;
    char bytes[3] = {'a', '\0', 'b'};
    inner[0] = boxkit_str("x");
    inner[1] = boxkit_array(NULL, 0);
    inner[2] = boxkit_other();
    outer[0] = boxkit_nil();
    outer[1] = boxkit_bytes(bytes, 3);
    outer[2] = boxkit_int(-2147483647 - 1);
    outer[3] = boxkit_double(-0.5);
    outer[4] = boxkit_logical(7);
    outer[5] = boxkit_date(2024, 2, 29);
    outer[6] = boxkit_array(inner, 3);
    outer[7] = boxkit_other();
    outer[8] = boxkit_bytes(NULL, 0);
    args[0] = boxkit_by_ref(boxkit_array(outer, 9));
    args[1] = boxkit_by_value(boxkit_int(5));
    CHECK(boxkit_call(pc, "ALENG", args, 2, &result) == BOXKIT_OK);
    CHECK(result.type == BOXKIT_INTEGER && result.u.integer == 7);
    CHECK(boxkit_ref(pc, 1) == NULL); /* by value */
    CHECK(boxkit_ref(pc, 2) == NULL); /* no such argument */
    {
        const boxkit_value* back = boxkit_ref(pc, 0);
        CHECK(back != NULL && back->type == BOXKIT_ARRAY && back->u.array.len == 9);
        if (back != NULL) {
            CHECK(same_value(back, &args[0].value));
            for (k = 0; k < 9; ++k) CHECK(back->u.array.elems[k].type == outer[k].type);
            /* The library copied the bytes: the report does not point into the caller's memory. */
            CHECK(back->u.array.elems[1].u.str.bytes != bytes);
        }
    }
}

/* Bad input at the boundary: the documented code, nothing run, the result NIL. */
static void test_bad_input(boxkit_pc* pc) {
    static char big[BOXKIT_MAX_STRING + 1];
    boxkit_value chain[BOXKIT_MAX_DEPTH + 1];
    boxkit_arg arg;
    boxkit_value result;
    int k;
    const uint8_t* video = b800(pc);
    uint8_t before[BOXKIT_SCREEN_BYTES];
    memcpy(before, video, sizeof before);

    result = boxkit_int(1);
    CHECK(boxkit_call(NULL, "PRNT", NULL, 0, &result) == BOXKIT_ERR_NULL && result.type == BOXKIT_NIL);
    CHECK(boxkit_call(pc, NULL, NULL, 0, NULL) == BOXKIT_ERR_NULL);
    CHECK(boxkit_call(pc, "PRNT", NULL, 2, NULL) == BOXKIT_ERR_NULL);
    CHECK(boxkit_call(pc, "NOSUCH", NULL, 0, &result) == BOXKIT_ERR_UNKNOWN_ROUTINE);
    CHECK(strstr(boxkit_last_error(), "NOSUCH") != NULL);
    CHECK(boxkit_call(pc, "VIDMODE", NULL, 0, NULL) == BOXKIT_ERR_UNKNOWN_ROUTINE); /* internal */

    arg = boxkit_by_value(boxkit_bytes(NULL, 3));
    CHECK(boxkit_call(pc, "PRNT", &arg, 1, NULL) == BOXKIT_ERR_NULL);

    memset(big, 'x', sizeof big);
    arg = boxkit_by_value(boxkit_bytes(big, BOXKIT_MAX_STRING + 1));
    CHECK(boxkit_call(pc, "PRNT", &arg, 1, &result) == BOXKIT_ERR_STRING_TOO_LONG && result.type == BOXKIT_NIL);
    CHECK(strstr(boxkit_last_error(), "argument 1") != NULL);
    arg = boxkit_by_value(boxkit_bytes(big, BOXKIT_MAX_STRING));
    CHECK(boxkit_call(pc, "ALENG", &arg, 1, NULL) == BOXKIT_OK);

    /* chain[k] holds chain[k + 1]: the argument chain[0] is an array at depth 1, chain[k] at
     * depth k + 1. */
    chain[BOXKIT_MAX_DEPTH] = boxkit_array(NULL, 0);
    for (k = BOXKIT_MAX_DEPTH - 1; k >= 0; --k) chain[k] = boxkit_array(&chain[k + 1], 1);
    arg = boxkit_by_value(chain[1]); /* deepest array at depth 200 */
    CHECK(boxkit_call(pc, "ALENG", &arg, 1, NULL) == BOXKIT_OK);
    arg = boxkit_by_value(chain[0]); /* at depth 201 */
    CHECK(boxkit_call(pc, "ALENG", &arg, 1, NULL) == BOXKIT_ERR_TOO_DEEP);

    arg.value.type = 99;
    CHECK(boxkit_call(pc, "ALENG", &arg, 1, NULL) == BOXKIT_ERR_BAD_VALUE);
    arg = boxkit_by_value(boxkit_date(2023, 2, 29));
    CHECK(boxkit_call(pc, "ALENG", &arg, 1, NULL) == BOXKIT_ERR_BAD_VALUE);
    CHECK(boxkit_ref(pc, 0) == NULL); /* the last call failed */

    CHECK(memcmp(before, video, sizeof before) == 0);
}

int main(void) {
    boxkit_pc* pc = NULL;
    CHECK(boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc) == BOXKIT_OK && pc != NULL);
    if (pc == NULL) return 1;
    test_call(pc);
    test_string_result(pc);
    test_round_trip(pc);
    test_bad_input(pc);
    boxkit_pc_free(pc);
    boxkit_pc_free(NULL);
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
