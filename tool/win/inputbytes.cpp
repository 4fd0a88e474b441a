// Input bytes on Windows: pages of their own from VirtualAlloc; growing copies them to larger ones
// (Windows has no mremap).
#include <windows.h>

#include <cstring>
#include <new>

#include "tool/input.hpp"

namespace boxkit::tool {

void InputBytes::reserve(size_t n) {
    if (n <= capacity_) return;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwAllocationGranularity;
    const size_t want = (n + page - 1) / page * page;
    auto* p = static_cast<char*>(VirtualAlloc(nullptr, want, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (p == nullptr) throw std::bad_alloc();
    if (data_ != nullptr) {
        std::memcpy(p, data_, capacity_);
        VirtualFree(data_, 0, MEM_RELEASE);
    }
    data_ = p;
    capacity_ = want;
}

void InputBytes::release() noexcept {
    if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace boxkit::tool
