#include "capi/decode.hpp"

#include <cstring>

namespace boxkit::capi {

int daysInMonth(int32_t year, int32_t month) noexcept {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

int ArgDecoder::measure(const boxkit_value& v, int depth, Totals& totals, std::string& message,
                        std::vector<size_t>& path) {
    switch (v.type) {
        case BOXKIT_NIL:
        case BOXKIT_INTEGER:
        case BOXKIT_DOUBLE:
        case BOXKIT_LOGICAL:
        case BOXKIT_OTHER:
            return BOXKIT_OK;
        case BOXKIT_DATE: {
            const auto& d = v.u.date;
            if (d.year < 1 || d.year > 9999 || d.day < 1 || d.day > daysInMonth(d.year, d.month)) {
                message = "no such date " + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                          std::to_string(d.day) + " (year 1 to 9999)";
                return BOXKIT_ERR_BAD_VALUE;
            }
            return BOXKIT_OK;
        }
        case BOXKIT_CHARACTER:
            if (v.u.str.len > BOXKIT_MAX_STRING) {
                message = "string of " + std::to_string(v.u.str.len) + " bytes is longer than 65535";
                return BOXKIT_ERR_STRING_TOO_LONG;
            }
            if (v.u.str.bytes == nullptr && v.u.str.len != 0) {
                message = "string of " + std::to_string(v.u.str.len) + " bytes at a null pointer";
                return BOXKIT_ERR_NULL;
            }
            totals.bytes += v.u.str.len + 1;
            if (totals.bytes > maxTotalBytes) {
                message = "the arguments hold more than " + std::to_string(maxTotalBytes) + " string bytes in all";
                return BOXKIT_ERR_TOO_LARGE;
            }
            return BOXKIT_OK;
        case BOXKIT_ARRAY: {
            if (depth > BOXKIT_MAX_DEPTH) {
                message = "arrays nested deeper than " + std::to_string(BOXKIT_MAX_DEPTH);
                return BOXKIT_ERR_TOO_DEEP;
            }
            const size_t n = v.u.array.len;
            if (n > BOXKIT_MAX_ARRAY) {
                message = "array of " + std::to_string(n) + " elements is longer than 32767";
                return BOXKIT_ERR_ARRAY_TOO_LONG;
            }
            if (v.u.array.elems == nullptr && n != 0) {
                message = "array of " + std::to_string(n) + " elements at a null pointer";
                return BOXKIT_ERR_NULL;
            }
            totals.values += n;
            if (totals.values > maxTotalValues) {
                message = "the arguments hold more than " + std::to_string(maxTotalValues) + " values in all";
                return BOXKIT_ERR_TOO_LARGE;
            }
            for (size_t k = 0; k < n; ++k) {
                const int status = measure(v.u.array.elems[k], depth + 1, totals, message, path);
                if (status != BOXKIT_OK) {
                    path.push_back(k + 1);
                    return status;
                }
            }
            return BOXKIT_OK;
        }
        default:
            message = "unknown type code " + std::to_string(v.type);
            return BOXKIT_ERR_BAD_VALUE;
    }
}

void ArgDecoder::fill(const boxkit_value& v, size_t slot) {
    Arg a;
    switch (v.type) {
        case BOXKIT_CHARACTER: {
            uint8_t* out = bytes_.data() + nextByte_;
            if (v.u.str.len != 0) std::memcpy(out, v.u.str.bytes, v.u.str.len);
            out[v.u.str.len] = 0;
            nextByte_ += v.u.str.len + 1;
            a.type = CHARACTER;
            a.len = static_cast<uint16_t>(v.u.str.len);
            a.bytes = out;
            break;
        }
        case BOXKIT_INTEGER:
            a.type = NUMERIC;
            a.i = v.u.integer;
            break;
        case BOXKIT_DOUBLE:
            a.type = NUMERIC;
            a.flags = Arg::isDouble;
            a.d = v.u.number;
            break;
        case BOXKIT_LOGICAL:
            a.type = LOGICAL;
            a.i = v.u.logical != 0 ? 1 : 0;
            break;
        case BOXKIT_DATE:
            a.type = DATE;
            a.i = v.u.date.year * 10000 + v.u.date.month * 100 + v.u.date.day;
            break;
        case BOXKIT_ARRAY: {
            const size_t base = nextSlot_;
            const size_t n = v.u.array.len;
            nextSlot_ += n;
            a.type = ARRAY;
            a.len = static_cast<uint16_t>(n);
            a.elems = slots_.data() + base;
            for (size_t k = 0; k < n; ++k) fill(v.u.array.elems[k], base + k);
            break;
        }
        default:  // NIL, and OTHER, which the routines read as NIL
            break;
    }
    slots_[slot] = a;
    types_[slot] = v.type;
}

int ArgDecoder::decode(const boxkit_arg* args, size_t nargs, std::string& message) {
    count_ = 0;
    encoded_ = false;
    if (nargs > BOXKIT_MAX_ARGS) {
        message = std::to_string(nargs) + " arguments, more than 32767";
        return BOXKIT_ERR_TOO_MANY_ARGS;
    }
    if (args == nullptr && nargs != 0) {
        message = std::to_string(nargs) + " arguments at a null pointer";
        return BOXKIT_ERR_NULL;
    }
    Totals totals{nargs, 0};
    std::vector<size_t> path;
    for (size_t k = 0; k < nargs; ++k) {
        const int status = measure(args[k].value, 1, totals, message, path);
        if (status != BOXKIT_OK) {
            std::string where = "argument " + std::to_string(k + 1);
            for (auto it = path.rbegin(); it != path.rend(); ++it) where += ", element " + std::to_string(*it);
            message = where + ": " + message;
            return status;
        }
    }
    if (slots_.size() < totals.values) {
        slots_.resize(totals.values);
        types_.resize(totals.values);
    }
    if (bytes_.size() < totals.bytes) bytes_.resize(totals.bytes);
    nextSlot_ = nargs;
    nextByte_ = 0;
    for (size_t k = 0; k < nargs; ++k) {
        fill(args[k].value, k);
        if (args[k].by_ref != 0) slots_[k].flags |= BYREF;
    }
    count_ = static_cast<uint16_t>(nargs);
    return BOXKIT_OK;
}

void ArgDecoder::encodeAll() {
    if (values_.size() < nextSlot_) values_.resize(nextSlot_);
    for (size_t s = 0; s < nextSlot_; ++s) {
        const Arg& a = slots_[s];
        boxkit_value& v = values_[s];
        v = boxkit_nil();
        v.type = types_[s];
        switch (types_[s]) {
            case BOXKIT_CHARACTER:
                v.u.str.bytes = reinterpret_cast<const char*>(a.bytes);
                v.u.str.len = a.len;
                break;
            case BOXKIT_INTEGER:
                v.u.integer = a.i;
                break;
            case BOXKIT_DOUBLE:
                v.u.number = a.d;
                break;
            case BOXKIT_LOGICAL:
                v.u.logical = a.i;
                break;
            case BOXKIT_DATE:
                v.u.date.year = a.i / 10000;
                v.u.date.month = a.i / 100 % 100;
                v.u.date.day = a.i % 100;
                break;
            case BOXKIT_ARRAY:
                v.u.array.elems = values_.data() + (a.elems - slots_.data());
                v.u.array.len = a.len;
                break;
            default:
                break;
        }
    }
    encoded_ = true;
}

const boxkit_value* ArgDecoder::reference(size_t index) {
    if (index >= count_ || (slots_[index].flags & BYREF) == 0) return nullptr;
    if (!encoded_) encodeAll();
    return &values_[index];
}

}  // namespace boxkit::capi
