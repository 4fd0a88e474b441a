/*
 * Answers the BIOS and DOS calls of a PC from plain members, with both text screens in one array
 * between guard bytes. Each service tells the attached recorder of the request before it acts, so
 * a call that then fails is recorded too. Video memory is handed out without a record; a store
 * that strays from a screen into a guard zone is found by guardsIntact.
 */
#include <boxkit/pc/simpc.hpp>

#include <boxkit/pc/hostname.hpp>
#include <boxkit/pc/pacing.hpp>

#include <stdexcept>
#include <string>
#include <thread>

namespace boxkit {

SimPc::SimPc() : dir_(std::make_shared<MemoryDirectory>()) {
    // The fill covers the whole array and clear then overwrites only the screens, which leaves it
    // in the guard zones; in the other order the screens would hold it too.
    memory_.fill(guardFill);
    clear();
}

uint8_t SimPc::videoMode() noexcept {
    if (recorder_) recorder_->record({.op = EventOp::Vidmode});
    return mode_;
}

uint8_t* SimPc::videoMemory(Segment seg) noexcept { return memory_.data() + offsetOf(seg); }

const uint8_t* SimPc::screen(Segment seg) const noexcept { return memory_.data() + offsetOf(seg); }

void SimPc::clear() noexcept {
    for (Segment seg : {Segment::B000, Segment::B800}) {
        uint8_t* p = videoMemory(seg);
        for (size_t i = 0; i < screenBytes; i += 2) {
            p[i] = 0x20;
            p[i + 1] = 0x07;
        }
    }
}

void SimPc::keyboardFlagsOr(uint8_t bits) noexcept {
    if (recorder_) recorder_->record({.op = EventOp::Kbor, .bits = bits});
    kbflags_.fetch_or(bits, std::memory_order_acq_rel);
}

uint16_t SimPc::equipmentList() noexcept {
    if (recorder_) recorder_->record({.op = EventOp::Equip});
    // The count sits in bits 14 and 15: two printers give 8000h, three C000h. A fourth would be
    // shifted out of the word, hence the limit in setPrinters.
    return static_cast<uint16_t>(printers_.size() << 14);
}

uint8_t SimPc::printerStatus(uint16_t n) noexcept {
    if (recorder_) recorder_->record({.op = EventOp::Prnstat, .n = n});
    // The BIOS answers "time-out" for a port with no printer behind it.
    return n < printers_.size() ? printers_[n] : 0x01;
}

bool SimPc::changeDirectory(const char* path, uint16_t len) noexcept {
    if (recorder_) recorder_->record({.op = EventOp::Chdir, .text = path, .len = len});
    try {
        // The PC's bytes as the host's name (the memory tree's folders are named alike).
        return dir_->change(hostName(std::string_view(path, len)).c_str());
    } catch (...) {
        // An exception must not leave a noexcept method, so it counts as a directory that was not
        // changed.
        return false;
    }
}

void SimPc::busyWait(WaitKind kind, uint32_t turns) noexcept {
    if (recorder_) recorder_->record({.op = EventOp::Wait, .kind = kind, .turns = turns});
    if (waitHandler_) {
        // A wait of no turns takes no time: only a recorder hears of it.
        if (turns != 0) waitHandler_(kind, turns);
        return;
    }
    const uint64_t ns = turnsNs(turnNs_[static_cast<size_t>(kind)], turns);
    if (ns != 0) std::this_thread::sleep_for(realSpan(ns));
}

void SimPc::setPrinters(std::vector<uint8_t> statuses) {
    if (statuses.size() > 3) throw std::invalid_argument("at most 3 printers");
    printers_ = std::move(statuses);
}

void SimPc::setTurnNanoseconds(WaitKind kind, uint64_t ns) noexcept {
    turnNs_[static_cast<size_t>(kind)] = ns;
}

void SimPc::setWaitHandler(std::function<void(WaitKind, uint32_t)> handler) {
    waitHandler_ = std::move(handler);
}

bool SimPc::guardsIntact() const noexcept {
    const auto intact = [this](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            if (memory_[i] != guardFill) return false;
        return true;
    };
    // The zones start at 0, 64 + 4000 = 4064 and 128 + 8000 = 8128.
    return intact(0, guardBytes) && intact(guardBytes + screenBytes, guardBytes) &&
           intact(2 * guardBytes + 2 * screenBytes, guardBytes);
}

}  // namespace boxkit
