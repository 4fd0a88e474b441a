// The simulated PC that every test runs on: both video segments, the BIOS video mode, the
// keyboard status byte, up to three printers, a directory service and paced busy-waits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/pc.hpp>

namespace boxkit {

class SimPc final : public Pc {
public:
    // Bytes of guard zone before, between and after the two segments.
    static constexpr size_t guardBytes = 64;
    static constexpr uint8_t guardFill = 0xA5;

    // Starts with both screens blank (20h in attribute 07h), mode 3, no printers, keyboard
    // byte 0 and an in-memory directory tree holding only its root.
    SimPc();

    uint8_t videoMode() noexcept override;
    uint8_t* videoMemory(Segment seg) noexcept override;
    void keyboardFlagsOr(uint8_t bits) noexcept override;
    uint16_t equipmentList() noexcept override;
    uint8_t printerStatus(uint16_t n) noexcept override;
    bool changeDirectory(const char* path, uint16_t len) noexcept override;
    void busyWait(WaitKind kind, uint32_t turns) noexcept override;
    Recorder* recorder() noexcept override { return recorder_; }

    // Settings and inspection, for tests and the tool.
    void setMode(uint8_t mode) noexcept { mode_ = mode; }
    uint8_t mode() const noexcept { return mode_; }
    void attach(Recorder* recorder) noexcept { recorder_ = recorder; }
    const uint8_t* screen(Segment seg) const noexcept;
    // Both segments back to 20h in attribute 07h.
    void clear() noexcept;
    // The keyboard status byte, shared with other threads as with the keyboard interrupt.
    std::atomic<uint8_t>& keyboardFlags() noexcept { return kbflags_; }
    // Status bytes of the installed printers, at most three.
    void setPrinters(std::vector<uint8_t> statuses);
    const std::vector<uint8_t>& printers() const noexcept { return printers_; }
    void setDirectory(std::shared_ptr<DirectoryService> dir) { dir_ = std::move(dir); }
    DirectoryService& directory() noexcept { return *dir_; }
    // Real time spent per turn of each kind; 0 by default. A handler, when set, is told
    // of each busy-wait that costs turns instead (the live view advances its clock with it).
    void setTurnNanoseconds(WaitKind kind, uint64_t ns) noexcept;
    uint64_t turnNanoseconds(WaitKind kind) const noexcept { return turnNs_[static_cast<size_t>(kind)]; }
    void setWaitHandler(std::function<void(WaitKind, uint32_t)> handler);
    // True while no store has reached the guard zones around the segments.
    bool guardsIntact() const noexcept;

private:
    static constexpr size_t offsetOf(Segment seg) {
        return guardBytes + (seg == Segment::B000 ? 0 : screenBytes + guardBytes);
    }
    std::array<uint8_t, 3 * guardBytes + 2 * screenBytes> memory_{};
    uint8_t mode_ = 3;
    std::atomic<uint8_t> kbflags_{0};
    std::vector<uint8_t> printers_;
    std::shared_ptr<DirectoryService> dir_;
    std::array<uint64_t, 2> turnNs_{};
    std::function<void(WaitKind, uint32_t)> waitHandler_;
    Recorder* recorder_ = nullptr;
};

}  // namespace boxkit
