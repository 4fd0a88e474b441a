// Bytes placed right in front of an inaccessible page, so that a read past them faults:
// the proof that a routine leaves alone the bytes it has no business reading.
#pragma once

#ifdef _WIN32
#include <windows.h>
// <windows.h> defines these as macros, which breaks variables of those names.
#undef near
#undef far
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace boxkit::test {

class GuardedBytes {
public:
    explicit GuardedBytes(std::string_view bytes) {
        const size_t page = pageSize();
        readable_ = (bytes.size() + page - 1) / page * page;
        if (readable_ == 0) readable_ = page;
        size_ = readable_ + page;
        base_ = mapGuarded(size_, readable_);
        data_ = base_ + readable_ - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { unmap(base_, size_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // The first byte; the page behind the last one cannot be read.
    const uint8_t* data() const noexcept { return data_; }

private:
    // size bytes, readable and writable up to readable, the rest inaccessible.
#ifdef _WIN32
    static size_t pageSize() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static uint8_t* mapGuarded(size_t size, size_t readable) {
        auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base == nullptr) throw std::runtime_error("VirtualAlloc failed");
        DWORD old = 0;
        if (!VirtualProtect(base + readable, size - readable, PAGE_NOACCESS, &old))
            throw std::runtime_error("VirtualProtect failed");
        return base;
    }
    static void unmap(uint8_t* base, size_t) { VirtualFree(base, 0, MEM_RELEASE); }
#else
    static size_t pageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }
    static uint8_t* mapGuarded(size_t size, size_t readable) {
        void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        auto* bytes = static_cast<uint8_t*>(base);
        if (::mprotect(bytes + readable, size - readable, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
        return bytes;
    }
    static void unmap(uint8_t* base, size_t size) { ::munmap(base, size); }
#endif

    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t readable_ = 0;
    size_t size_ = 0;
};

}  // namespace boxkit::test
