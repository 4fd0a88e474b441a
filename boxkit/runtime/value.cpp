/*
 * Builds immutable values with the Arg views the routines read, and turns such a view back into a
 * value. Numbers, logicals and dates live wholly in the view, while strings and arrays first put
 * their data in a Storage and then point the view into it. Copies of a value share that Storage,
 * so the pointers hold as long as one copy lives. Equality and the accessors here go by kind_,
 * whereas of() goes by the view's type and rebuilds through the same factories.
 */
#include <boxkit/runtime/value.hpp>

namespace boxkit {

// Owns the bytes of a string, or the elements of an array together with their views
// laid out as the routines read them.
struct Value::Storage {
    std::string bytes;
    std::vector<Value> elements;
    // Copies of the elements' own views, side by side; their pointers stay good because elements
    // keeps each nested Storage alive.
    std::vector<Arg> views;
};

namespace {
// Gives elements() something to return by reference when the value is no array.
const std::vector<Value> noElements;
}

Value Value::number(int32_t v) {
    Value out;
    out.kind_ = Kind::Numeric;
    out.arg_.type = NUMERIC;
    out.arg_.i = v;
    return out;
}

Value Value::number(double v) {
    Value out;
    out.kind_ = Kind::Numeric;
    out.arg_.type = NUMERIC;
    out.arg_.flags = Arg::isDouble;
    out.arg_.d = v;
    return out;
}

Value Value::logical(bool v) {
    Value out;
    out.kind_ = Kind::Logical;
    out.arg_.type = LOGICAL;
    out.arg_.i = v ? 1 : 0;
    return out;
}

Value Value::date(int year, int month, int day) {
    Value out;
    out.kind_ = Kind::Date;
    out.arg_.type = DATE;
    out.arg_.i = packDate(year, month, day);
    return out;
}

Value Value::string(std::string_view bytes) {
    // Checked before the size is narrowed to the 16-bit len, where 65536 would become 0.
    if (bytes.size() > maxStringBytes)
        throw RuntimeError("string of " + std::to_string(bytes.size()) + " bytes is longer than 65535");
    auto storage = std::make_shared<Storage>();
    storage->bytes.assign(bytes);  // std::string keeps the zero byte behind the bytes
    Value out;
    out.kind_ = Kind::Character;
    out.arg_.type = CHARACTER;
    out.arg_.len = static_cast<uint16_t>(bytes.size());
    // Taken once the string is in its final place: a short string may hold its bytes inside the
    // object, so moving it afterwards could leave this pointer dangling.
    out.arg_.bytes = reinterpret_cast<const uint8_t*>(storage->bytes.c_str());
    out.storage_ = std::move(storage);
    return out;
}

Value Value::array(std::vector<Value> elements) {
    if (elements.size() > maxArrayElements)
        throw RuntimeError("array of " + std::to_string(elements.size()) + " elements is longer than 32767");
    auto storage = std::make_shared<Storage>();
    storage->elements = std::move(elements);
    storage->views.reserve(storage->elements.size());
    for (const Value& e : storage->elements) storage->views.push_back(e.arg());
    Value out;
    out.kind_ = Kind::Array;
    out.arg_.type = ARRAY;
    out.arg_.len = static_cast<uint16_t>(storage->views.size());
    out.arg_.elems = storage->views.data();
    out.storage_ = std::move(storage);
    return out;
}

// The view stays as default-built, so only kind_ tells a block from NIL.
Value Value::block() {
    Value out;
    out.kind_ = Kind::Block;
    return out;
}

std::string_view Value::bytes() const noexcept {
    return kind_ == Kind::Character ? std::string_view(storage_->bytes) : std::string_view();
}

const std::vector<Value>& Value::elements() const noexcept {
    return kind_ == Kind::Array ? storage_->elements : noElements;
}

bool Value::operator==(const Value& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::Nil:
        case Kind::Block:
            return true;
        case Kind::Numeric:
            // An integer never equals a double, so number(1) differs from number(1.0); a NaN
            // differs even from itself.
            return isDouble() == other.isDouble() && (isDouble() ? arg_.d == other.arg_.d : arg_.i == other.arg_.i);
        case Kind::Logical:
        case Kind::Date:
            return arg_.i == other.arg_.i;
        case Kind::Character:
            return bytes() == other.bytes();
        case Kind::Array:
            return elements() == other.elements();
    }
    return false;
}

Value Value::of(const Arg& view) {
    switch (view.type) {
        case CHARACTER: return string(std::string_view(reinterpret_cast<const char*>(view.bytes), view.len));
        case NUMERIC: return (view.flags & Arg::isDouble) != 0 ? number(view.d) : number(view.i);
        case LOGICAL: return logical(view.i != 0);
        case DATE: return date(dateYear(view.i), dateMonth(view.i), dateDay(view.i));
        case ARRAY: {
            std::vector<Value> elements;
            elements.reserve(view.len);
            // Recurses once per level of nesting, giving each nested array a Storage of its own.
            for (uint16_t k = 0; k < view.len; ++k) elements.push_back(of(view.elems[k]));
            return array(std::move(elements));
        }
        default: return {};
    }
}

}  // namespace boxkit
