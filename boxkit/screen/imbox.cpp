#include <cstdint>

#include <boxkit/screen/textscreen.hpp>

namespace boxkit {

void BUSYWAIT(Pc& pc, int16_t n) noexcept {
    // A counter from 1 while it is not greater than n: n turns, none for n <= 0.
    pause(pc, WaitKind::Cell, n >= 1 ? static_cast<uint32_t>(n) : 0u);
}

namespace {

constexpr int maxOf(int a, int b) noexcept { return a > b ? a : b; }
constexpr int minOf(int a, int b) noexcept { return a < b ? a : b; }

// One closing animation: the box (t, l, b, r) of h rows and w columns written back from an
// image of len bytes. Image cell (j, k) is at byte 2 x (w x j + k); a cell is written only
// when both of its bytes lie in the string, but its busy-wait happens regardless. Passes are
// clipped to the screen: cells off it are neither stored nor waited for.
class Closing {
public:
    Closing(TextScreen& screen, Pc& pc, int t, int l, int b, int r, const uint8_t* image, uint16_t len,
            int16_t pace) noexcept
        : screen_(screen),
          pc_(pc),
          t_(t),
          l_(l),
          b_(b),
          r_(r),
          h_(b - t + 1),
          w_(r - l + 1),
          image_(image),
          cells_(image ? len / 2 : 0),
          rowPace_(pace),
          colPace_(static_cast<int16_t>(pace / 2)) {
        // Without a recorder a pass that waits no turns has nothing to interleave with its
        // stores, so it goes to the screen as one run.
        const bool recorded = pc.recorder() != nullptr;
        rowRun_ = !recorded && rowPace_ <= 0;
        colRun_ = !recorded && colPace_ <= 0;
    }

    void run() noexcept {
        const int cycles = (h_ + 1) / 2;
        for (int k = next(1); k <= cycles; k = next(k + 1)) {
            rowPass(t_ + k - 1, k - 1);
            if (2 * k - 1 == h_) return;
            rowPass(b_ - k + 1, h_ - k);
            // Past the w-th cycle the column passes would leave the box and the image.
            if (k <= w_) {
                colPass(l_ + k - 1, k - 1);
                colPass(r_ - k + 1, w_ - k);
            }
        }
    }

private:
    // The first cycle from k on in which some pass touches the screen; past the last cycle
    // when there is none. Each pass lies on the screen for a range of at most 80 cycles.
    int next(int k) const noexcept {
        int best = INT32_MAX;
        const auto consider = [&](int from, int to) noexcept {
            if (to < k || from > to) return;
            best = minOf(best, maxOf(from, k));
        };
        consider(1 - t_, screenRows - t_);  // top row pass on rows 0..24
        consider(b_ - (screenRows - 2), b_ + 1);  // bottom row pass on rows 0..24
        if (t_ <= screenRows - 1 && b_ >= 0) {
            const int last = minOf(w_, h_ / 2);
            consider(1 - l_, minOf(screenCols - l_, last));          // left column pass
            consider(r_ - (screenCols - 2), minOf(r_ + 1, last));    // right column pass
        }
        return best;
    }

    // Image cells from row j, column k on that lie wholly in the string, up to n of them
    // along the row (step 1) or down the column (step w).
    int64_t offsetOf(int64_t j, int64_t k) const noexcept { return int64_t{w_} * j + k; }
    int validAlongRow(int j, int k, int n) const noexcept {
        const int64_t left = int64_t{cells_} - offsetOf(j, k);
        return left <= 0 ? 0 : static_cast<int>(left < n ? left : n);
    }
    // j and k are never negative, so what is left is at most cells_ and the division is a
    // plain int one: no target needs a 64-bit division for it.
    int validDownColumn(int j, int k, int n) const noexcept {
        const int64_t left = int64_t{cells_} - offsetOf(j, k);
        if (left <= 0) return 0;
        const int rows = (static_cast<int>(left) - 1) / w_ + 1;
        return rows < n ? rows : n;
    }
    const uint8_t* cellAt(int j, int k) const noexcept { return image_ + 2 * offsetOf(j, k); }

    // Screen row `row` from image row j, columns l to r, left to right.
    void rowPass(int row, int j) noexcept {
        if (row < 0 || row > screenRows - 1) return;
        const int c1 = maxOf(l_, 0);
        const int c2 = minOf(r_, screenCols - 1);
        if (c1 > c2) return;
        const int n = c2 - c1 + 1;
        const int valid = validAlongRow(j, c1 - l_, n);
        if (rowRun_) {
            if (valid > 0) screen_.copyRow(row, c1, cellAt(j, c1 - l_), valid);
            return;
        }
        for (int m = 0; m < n; ++m) {
            if (m < valid) {
                const uint8_t* cell = cellAt(j, c1 - l_ + m);
                screen_.putCell(row, c1 + m, cell[0], cell[1]);
            }
            BUSYWAIT(pc_, rowPace_);
        }
    }

    // Screen column `col` from image column k, rows t to b, top to bottom.
    void colPass(int col, int k) noexcept {
        if (col < 0 || col > screenCols - 1) return;
        const int r1 = maxOf(t_, 0);
        const int r2 = minOf(b_, screenRows - 1);
        if (r1 > r2) return;
        const int n = r2 - r1 + 1;
        const int valid = validDownColumn(r1 - t_, k, n);
        if (colRun_) {
            if (valid > 0) screen_.copyColumn(r1, col, cellAt(r1 - t_, k), 2 * w_, valid);
            return;
        }
        for (int m = 0; m < n; ++m) {
            if (m < valid) {
                const uint8_t* cell = cellAt(r1 - t_ + m, k);
                screen_.putCell(r1 + m, col, cell[0], cell[1]);
            }
            BUSYWAIT(pc_, colPace_);
        }
    }

    TextScreen& screen_;
    Pc& pc_;
    const int t_, l_, b_, r_, h_, w_;
    const uint8_t* image_;
    const int cells_;  // whole cells in the image string
    const int16_t rowPace_, colPace_;
    bool rowRun_ = false, colRun_ = false;
};

}  // namespace

// IMBOX(top, left, bottom, right, image, pace): the image written back from the outside in,
// each cycle a top row, a bottom row, a left and a right column, with a busy-wait of the pace
// after each row cell and of half of it after each column cell.
void IMBOX(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    TextScreen screen(pc, VIDMODE(result, pc));
    const int t = args.argInt(1);
    const int l = args.argInt(2);
    const int b = args.argInt(3);
    const int r = args.argInt(4);
    const int16_t pace = args.argInt(6);
    const uint8_t* image = args.argStr(5);
    const uint16_t len = args.argLen(5);
    // No rows, or a box turned inside out: nothing to write and nothing to wait for.
    if (b - t + 1 <= 0 || r - l + 1 <= 0) return;
    Closing(screen, pc, t, l, b, r, image, len, pace).run();
}

}  // namespace boxkit
