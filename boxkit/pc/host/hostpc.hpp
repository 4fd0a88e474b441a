// A PC whose machine services reach the host: its printers, its keyboard's locks and its
// folders. The screen stays simulated: video memory, the video mode, busy-waits and the
// recorder are those of the SimPc it wraps.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boxkit/pc/host/lockkeys.hpp>
#include <boxkit/pc/host/printers.hpp>
#include <boxkit/pc/simpc.hpp>

namespace boxkit {

class HostPc final : public Pc {
public:
    // Starts with the SimPc's printers and keyboard byte and the host's own change of
    // directory; each back end can be replaced.
    HostPc();

    uint8_t videoMode() noexcept override { return sim_.videoMode(); }
    uint8_t* videoMemory(Segment seg) noexcept override { return sim_.videoMemory(seg); }
    // Lock bits that the keyboard back end carries go to the host; every other bit, and all
    // of them without a back end, go to the simulated byte.
    void keyboardFlagsOr(uint8_t bits) noexcept override;
    uint16_t equipmentList() noexcept override;
    uint8_t printerStatus(uint16_t n) noexcept override;
    bool changeDirectory(const char* path, uint16_t len) noexcept override;
    // The screen is shown on the host's own screen first, where there is one, so that each
    // step of an animation is seen (a wait of no turns takes no time: nothing to see).
    void busyWait(WaitKind kind, uint32_t turns) noexcept override {
        if (turns != 0) showScreen();
        sim_.busyWait(kind, turns);
    }
    Recorder* recorder() noexcept override { return sim_.recorder(); }

    // The wrapped simulated PC: screen, mode, recorder, pacing, simulated printers and byte.
    SimPc& sim() noexcept { return sim_; }
    void attach(Recorder* recorder) noexcept { sim_.attach(recorder); }

    // Null goes back to the SimPc's printer list.
    void setPrinters(std::unique_ptr<Printers> printers) noexcept { printers_ = std::move(printers); }
    // Null keeps the locks in the simulated byte.
    void setLockKeys(std::unique_ptr<LockKeys> keys) noexcept { keys_ = std::move(keys); }
    LockKeys* lockKeys() noexcept { return keys_.get(); }
    // Not null.
    void setDirectory(std::shared_ptr<DirectoryService> dir) noexcept { dir_ = std::move(dir); }
    DirectoryService& directory() noexcept { return *dir_; }
    // The host's own text screen (the Windows console), which shows the colour segment after
    // each routine and before each busy-wait; none keeps the screen simulated only.
    void setScreen(std::function<void(const uint8_t*)> show) { show_ = std::move(show); }
    void showScreen() noexcept {
        if (show_) show_(sim_.videoMemory(Segment::B800));
    }
    // Told once, the first time caps lock is set while it is simulated; by default a line on
    // standard error.
    void setNotice(std::function<void(std::string_view)> notice) { notice_ = std::move(notice); }

private:
    SimPc sim_;
    std::unique_ptr<Printers> printers_;
    std::unique_ptr<LockKeys> keys_;
    std::shared_ptr<DirectoryService> dir_;
    std::function<void(std::string_view)> notice_;
    std::function<void(const uint8_t*)> show_;
    bool noticed_ = false;
};

// The host's printers: the print system's queues, or the parallel ports.
enum class PrinterSource : uint8_t { Cups, Lp };

// What each host offers by its own means (pc/host/platform.cpp on Linux, pc/win/ on Windows):
// printers from the source named (Cups or Lp; Windows has its print spooler for both), and the
// directory service of the process's own current directory (on Windows the system's drive
// letters under DOS's path rules).
std::unique_ptr<Printers> hostPrinters(PrinterSource source);
std::shared_ptr<DirectoryService> systemDirectory();
// Gives the PC the host's own text screen where the host has one that a program may take (on
// Windows the console's screen buffer, when the process has a console); else nothing.
void attachHostScreen(HostPc& pc);

// "C=DIR" (letter in either case) as a drive and its folder; nothing when malformed.
std::optional<std::pair<char, std::string>> parseDrive(std::string_view text);

}  // namespace boxkit
