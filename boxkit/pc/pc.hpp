// What a routine sees of the machine it runs on.
//
// The routines reach video memory, the BIOS and DOS only through a Pc. Video memory is handed
// out as plain storage so that stores stay plain stores; an attached Recorder sees every
// operation in order, and with none attached nothing else happens on the store path.
#pragma once

#include <cstdint>

#include <boxkit/pc/event.hpp>

namespace boxkit {

// The segment that a mode number selects.
constexpr Segment segmentFor(uint8_t mode) noexcept { return mode == 7 ? Segment::B000 : Segment::B800; }

inline constexpr uint16_t screenRows = 25;
inline constexpr uint16_t screenCols = 80;
inline constexpr uint16_t screenCells = screenRows * screenCols;
inline constexpr uint16_t screenBytes = 2 * screenCells;

// Observer of everything the routines do through a Pc, in the order they do it, and of the
// routines entered by name: one event a call (pc/event.hpp). The view is the emitter's, valid
// during the call; a recorder reads it and leaves it as it is (a run of stores hands over one
// view, its cell index moved on).
class Recorder {
public:
    virtual void record(const EventView& e) noexcept = 0;

protected:
    Recorder() = default;
    Recorder(const Recorder&) = default;
    Recorder& operator=(const Recorder&) = default;
    ~Recorder() = default;
};

class Pc {
public:
    // BIOS video service, interrupt 10h function 0Fh: the current mode byte.
    virtual uint8_t videoMode() noexcept = 0;
    // The 4000 bytes of a video segment's screen; valid for the Pc's lifetime.
    virtual uint8_t* videoMemory(Segment seg) noexcept = 0;
    // Sets bits in the BIOS keyboard status byte (0040:0017) in one indivisible step.
    virtual void keyboardFlagsOr(uint8_t bits) noexcept = 0;
    // BIOS equipment list word, interrupt 11h; bits 14 and 15 count the parallel printers.
    virtual uint16_t equipmentList() noexcept = 0;
    // BIOS printer status, interrupt 17h function 02h, for printer n counted from 0.
    virtual uint8_t printerStatus(uint16_t n) noexcept = 0;
    // DOS change directory, interrupt 21h function 3Bh, on the path of len bytes at path
    // (no zero among them; what follows them is not read). The Pc hands DOS its own
    // zero-terminated copy; true when DOS changed the directory.
    virtual bool changeDirectory(const char* path, uint16_t len) noexcept = 0;
    // A busy-wait of that many turns; what a turn costs in real time is the Pc's business.
    virtual void busyWait(WaitKind kind, uint32_t turns) noexcept = 0;
    // The attached recorder, or null.
    virtual Recorder* recorder() noexcept = 0;

protected:
    Pc() = default;
    Pc(const Pc&) = default;
    Pc& operator=(const Pc&) = default;
    ~Pc() = default;
};

// A pause of the routines: free when it costs no turns and nobody records it.
inline void pause(Pc& pc, WaitKind kind, uint32_t turns) noexcept {
    if (turns != 0 || pc.recorder() != nullptr) pc.busyWait(kind, turns);
}

}  // namespace boxkit
