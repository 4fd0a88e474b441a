/*
 * Vets a call's arguments while a caller walks them, then hands out slots and bytes from two flat
 * buffers for their views. The walk adds up values and string bytes as it goes, and those two
 * totals size the buffers in ArgLayout::reset. Both halves must therefore count alike: one slot
 * per argument or element, and len + 1 bytes per string.
 */
#include <boxkit/context/values.hpp>

#include <cstring>

namespace boxkit {

// The path {2, 3, 3, 3} gives "argument 2, element 3 (x3)".
std::string placeOf(const std::vector<size_t>& path) {
    std::string out;
    for (size_t k = 0; k < path.size();) {
        size_t same = k + 1;
        while (same < path.size() && path[same] == path[k]) ++same;
        if (!out.empty()) out += ", ";
        out += (k == 0 ? "argument " : "element ") + std::to_string(path[k]);
        // The first step is the argument; a run of equal element steps is told once.
        const size_t first = k == 0 ? k + 1 : k;
        // Moves on by one step only, so elements equal to the argument number are not merged into
        // it: {1, 1, 1} gives "argument 1, element 1 (x2)".
        if (k == 0) {
            k = first;
            continue;
        }
        if (same - first > 1) out += " (x" + std::to_string(same - first) + ")";
        k = same;
    }
    return out;
}

// The place is read from the path as it stands now, so a check must run before the walk leaves the
// value. A second refusal would overwrite the first.
bool ValueCheck::fail(Status status, const std::string& why) {
    status_ = status;
    message_ = path_.empty() ? why : placeOf(path_) + ": " + why;
    return false;
}

bool ValueCheck::refuse(Status status, const std::string& why) { return fail(status, why); }

bool ValueCheck::start(size_t nargs) {
    path_.clear();
    // The arguments' own views are counted here, so array() adds just its elements: one argument
    // [[1, 2], [3]] comes to 1 + 2 + 2 + 1 = 6.
    values_ = nargs;
    bytes_ = 0;
    status_ = Status::Ok;
    message_.clear();
    if (nargs > Limits::maxArgs)
        return fail(Status::TooManyArgs, std::to_string(nargs) + " arguments, more than " + std::to_string(Limits::maxArgs));
    return true;
}

bool ValueCheck::string(size_t len) {
    if (len > Limits::maxString)
        return fail(Status::StringTooLong, "string of " + std::to_string(len) + " bytes is longer than " +
                                               std::to_string(Limits::maxString));
    // The extra byte is the terminating zero that ArgLayout::copy writes.
    bytes_ += len + 1;
    if (bytes_ > Limits::maxTotalBytes)
        return fail(Status::TooLarge,
                    "the arguments hold more than " + std::to_string(Limits::maxTotalBytes) + " string bytes in all");
    return true;
}

bool ValueCheck::array(size_t n, int depth) {
    if (depth > Limits::maxDepth)
        return fail(Status::TooDeep, "arrays nested deeper than " + std::to_string(Limits::maxDepth));
    if (n > Limits::maxArray)
        return fail(Status::ArrayTooLong, "array of " + std::to_string(n) + " elements is longer than " +
                                              std::to_string(Limits::maxArray));
    values_ += n;
    if (values_ > Limits::maxTotalValues)
        return fail(Status::TooLarge, "the arguments hold more than " + std::to_string(Limits::maxTotalValues) +
                                          " values in all");
    return true;
}

bool ValueCheck::date(int32_t year, int32_t month, int32_t day) {
    if (isDate(year, month, day)) return true;
    return fail(Status::BadValue, "no such date " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                      std::to_string(day) + " (year 1 to 9999)");
}

bool ValueCheck::unknownType(long code) { return fail(Status::BadValue, "unknown type code " + std::to_string(code)); }

bool ValueCheck::nullBytes(size_t len) {
    return fail(Status::Null, "string of " + std::to_string(len) + " bytes at a null pointer");
}

bool ValueCheck::nullElements(size_t n) {
    return fail(Status::Null, "array of " + std::to_string(n) + " elements at a null pointer");
}

void ArgLayout::reset(size_t nargs, size_t values, size_t bytes) {
    // The buffers grow but never shrink here, so a smaller call reuses them without allocating.
    if (slots_.size() < values) slots_.resize(values);
    if (bytes_.size() < bytes) bytes_.resize(bytes);
    // The first nargs slots are the arguments themselves; elements are handed out after them.
    nextSlot_ = nargs;
    nextByte_ = 0;
    count_ = static_cast<uint16_t>(nargs);
}

// No bound is tested: the n of all calls since reset must fit in its values, less nargs.
Arg* ArgLayout::elements(size_t n) noexcept {
    Arg* out = slots_.data() + nextSlot_;
    nextSlot_ += n;
    return out;
}

const uint8_t* ArgLayout::copy(const void* bytes, size_t len) noexcept {
    uint8_t* out = bytes_.data() + nextByte_;
    // memcpy may not be given a null pointer even for zero bytes, and an empty string may come
    // with one.
    if (len != 0) std::memcpy(out, bytes, len);
    out[len] = 0;
    nextByte_ += len + 1;
    return out;
}

void ArgLayout::release() noexcept {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Arg>().swap(slots_);
    std::vector<uint8_t>().swap(bytes_);
    nextSlot_ = nextByte_ = 0;
    count_ = 0;
}

}  // namespace boxkit
