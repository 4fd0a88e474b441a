/*
 * Draws the PC's text screen on the Windows console through a callback that co-owns its buffer.
 */
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/win/console.hpp>

namespace boxkit {

void attachHostScreen(HostPc& pc) {
    std::shared_ptr<ConsoleScreen> console = ConsoleScreen::open();
    if (!console) return;
    pc.setScreen([console](const uint8_t* screen) { console->show(screen); });
}

}  // namespace boxkit
