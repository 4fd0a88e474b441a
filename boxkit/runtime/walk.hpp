// A walk over a value's elements depth first, without recursion, for writers that must take
// arrays nested deeper than the stack would allow.
#pragma once

#include <cstddef>
#include <vector>

#include <boxkit/runtime/value.hpp>

namespace boxkit {

// scalar(v) for each value met that is not an array, open() and close() around each array,
// between() between the elements of one array. Memory: one small frame per level of nesting.
template <typename Scalar, typename Open, typename Between, typename Close>
void walkValue(const Value& root, Scalar scalar, Open open, Between between, Close close) {
    struct Frame {
        const std::vector<Value>* elements;
        size_t next;
    };
    std::vector<Frame> stack;
    const Value* v = &root;
    while (v != nullptr) {
        if (v->kind() == Value::Kind::Array) {
            open();
            stack.push_back({&v->elements(), 0});
        } else {
            scalar(*v);
        }
        v = nullptr;
        while (v == nullptr && !stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.elements->size()) {
                if (f.next > 0) between();
                v = &(*f.elements)[f.next++];
            } else {
                close();
                stack.pop_back();
            }
        }
    }
}

}  // namespace boxkit
