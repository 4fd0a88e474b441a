/*
 * Converts a C argument list into the contiguous views that routines read, in two passes, and back
 * into C values on request. decode() first walks the values with measure(), which only checks and
 * counts, then sizes the layout once and copies the values in with fill(). The C type codes are
 * kept beside the views, since several codes share one view type. reference() uses them to rebuild
 * the C values the first time one is asked for after a decode.
 */
#include "capi/decode.hpp"

namespace boxkit::capi {

bool ArgDecoder::measure(const boxkit_value& v, int depth) {
    switch (v.type) {
        case BOXKIT_NIL:
        case BOXKIT_INTEGER:
        case BOXKIT_DOUBLE:
        case BOXKIT_LOGICAL:
        case BOXKIT_OTHER:
            return true;
        case BOXKIT_DATE:
            return check_.date(v.u.date.year, v.u.date.month, v.u.date.day);
        case BOXKIT_CHARACTER:
            if (!check_.string(v.u.str.len)) return false;
            if (v.u.str.bytes == nullptr && v.u.str.len != 0) return check_.nullBytes(v.u.str.len);
            return true;
        case BOXKIT_ARRAY: {
            const size_t n = v.u.array.len;
            if (!check_.array(n, depth)) return false;
            if (v.u.array.elems == nullptr && n != 0) return check_.nullElements(n);
            for (size_t k = 0; k < n; ++k) {
                // Positions count from 1. A refusal returns without leave(), so the position
                // entered is still in place when decode() asks for the message.
                check_.enter(k + 1);
                if (!measure(v.u.array.elems[k], depth + 1)) return false;
                check_.leave();
            }
            return true;
        }
        default:
            return check_.unknownType(v.type);
    }
}

void ArgDecoder::fill(const boxkit_value& v, Arg& a) {
    a = Arg();
    // A view's place in the layout is its index in types_: arguments come first, elements after
    // them in the same block. Arguments 5 and {7, 8} make four views, with 7 and 8 at indices 2
    // and 3.
    types_[static_cast<size_t>(&a - layout_.args())] = v.type;
    switch (v.type) {
        case BOXKIT_CHARACTER:
            a.type = CHARACTER;
            a.len = static_cast<uint16_t>(v.u.str.len);
            a.bytes = layout_.copy(v.u.str.bytes, v.u.str.len);
            break;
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
            a.i = packDate(v.u.date.year, v.u.date.month, v.u.date.day);
            break;
        case BOXKIT_ARRAY: {
            const size_t n = v.u.array.len;
            Arg* elems = layout_.elements(n);
            a.type = ARRAY;
            a.len = static_cast<uint16_t>(n);
            a.elems = elems;
            for (size_t k = 0; k < n; ++k) fill(v.u.array.elems[k], elems[k]);
            break;
        }
        default:  // NIL, and OTHER, which the routines read as NIL
            break;
    }
}

int ArgDecoder::decode(const boxkit_arg* args, size_t nargs, std::string& message) {
    // Emptied first, so that every early return below leaves count() at 0 and reference() giving
    // null.
    layout_.reset(0, 0, 0);
    encoded_ = false;
    used_ = 0;
    if (!check_.start(nargs)) {
        message = check_.message();
        return static_cast<int>(check_.status());
    }
    if (args == nullptr && nargs != 0) {
        message = std::to_string(nargs) + " arguments at a null pointer";
        return BOXKIT_ERR_NULL;
    }
    for (size_t k = 0; k < nargs; ++k) {
        check_.enter(k + 1);
        if (!measure(args[k].value, 1)) {
            message = check_.message();
            return static_cast<int>(check_.status());
        }
        check_.leave();
    }
    layout_.reset(nargs, check_.values(), check_.bytes());
    used_ = check_.values();
    if (types_.size() < used_) types_.resize(used_);
    Arg* views = layout_.args();
    for (size_t k = 0; k < nargs; ++k) {
        fill(args[k].value, views[k]);
        // Set after fill(), which starts each view from a blank Arg and assigns its flags.
        if (args[k].by_ref != 0) views[k].flags |= BYREF;
    }
    return BOXKIT_OK;
}

// INTEGER and DOUBLE are both NUMERIC as views, so the type code says which field to read. An
// array gets only its type here; reference() adds the length and element pointer, as it knows
// where the elements' values lie.
void ArgDecoder::encode(const Arg& a, int32_t type, boxkit_value& v) {
    v = boxkit_nil();
    v.type = type;
    switch (type) {
        case BOXKIT_CHARACTER:
            v.u.str.bytes = reinterpret_cast<const char*>(a.bytes);
            v.u.str.len = a.len;
            break;
        case BOXKIT_INTEGER: v.u.integer = a.i; break;
        case BOXKIT_DOUBLE: v.u.number = a.d; break;
        case BOXKIT_LOGICAL: v.u.logical = a.i; break;
        case BOXKIT_DATE:
            v.u.date.year = dateYear(a.i);
            v.u.date.month = dateMonth(a.i);
            v.u.date.day = dateDay(a.i);
            break;
        default: break;
    }
}

const boxkit_value* ArgDecoder::reference(size_t index) {
    const Arg* base = layout_.args();
    if (index >= count() || (base[index].flags & BYREF) == 0) return nullptr;
    // All views are encoded together, because an array's value points at its elements' values.
    // values_ grows before the loop takes addresses in it, and an element keeps its view's offset:
    // elems at base + 2 becomes &values_[2]. If growing throws, encoded_ stays false and the next
    // call starts again.
    if (!encoded_) {
        // Every view again as a value; an array's elements are as contiguous as their views.
        if (values_.size() < used_) values_.resize(used_);
        for (size_t s = 0; s < used_; ++s) {
            encode(base[s], types_[s], values_[s]);
            if (types_[s] == BOXKIT_ARRAY) {
                values_[s].u.array.len = base[s].len;
                values_[s].u.array.elems = base[s].len == 0 ? nullptr : &values_[static_cast<size_t>(base[s].elems - base)];
            }
        }
        encoded_ = true;
    }
    return &values_[index];
}

}  // namespace boxkit::capi
