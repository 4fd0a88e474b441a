// A private X server for tests: Debian's Xvfb on a display number it picks itself among the free
// ones, stopped by its process id.
#pragma once

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/processes.hpp"

namespace boxkit::test {

// Why no private X server can run here, or empty.
inline std::string xserverMissing() {
    return findProgram("Xvfb").empty() ? "Xvfb is not installed (Debian: xvfb)" : std::string();
}

class XServer {
public:
    // Returns once the server accepts clients; throws std::runtime_error when it does not start.
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"},
                                          fds[1], 3, log_ / "xvfb.log");
        ::close(fds[1]);
        std::string number;
        char c = 0;
        // Xvfb writes the number once it accepts clients.
        while (readable(fds[0], 20000) && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + number;
    }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    // Ends the server, and with it every connection to it.
    void stop() { server_.reset(); }

private:
    ScratchDir log_;
    std::unique_ptr<Child> server_;
    std::string display_;
};

}  // namespace boxkit::test
