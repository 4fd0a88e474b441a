// Bytes placed right in front of an inaccessible page, so that a read past them faults:
// the proof that a routine leaves alone the bytes it has no business reading.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace boxkit::test {

class GuardedBytes {
public:
    explicit GuardedBytes(std::string_view bytes) {
        const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        readable_ = (bytes.size() + page - 1) / page * page;
        if (readable_ == 0) readable_ = page;
        size_ = readable_ + page;
        void* base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(base);
        if (::mprotect(base_ + readable_, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
        data_ = base_ + readable_ - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { ::munmap(base_, size_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // The first byte; the page behind the last one cannot be read.
    const uint8_t* data() const noexcept { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t readable_ = 0;
    size_t size_ = 0;
};

}  // namespace boxkit::test
