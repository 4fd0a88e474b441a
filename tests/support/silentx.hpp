// A display that takes connections and never answers: a listening socket of the test's own in
// the abstract namespace, where X clients on Linux look first for display :N.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace boxkit::test {

class SilentDisplay {
public:
    // Takes the first free display number from 4700 on; throws std::runtime_error when none is.
    SilentDisplay() {
        for (int n = 4700; n < 4800; ++n) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd_ < 0) break;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // sun_path[0] stays 0: a name in the abstract namespace.
            const int used = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", n);
            const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(used));
            if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && ::listen(fd_, 16) == 0) {
                char display[16];
                std::snprintf(display, sizeof display, ":%d", n);
                display_ = display;
                return;
            }
            ::close(fd_);
            fd_ = -1;
        }
        throw std::runtime_error("no free display number for a silent display");
    }
    ~SilentDisplay() {
        for (const int c : accepted_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

    // Connections made to it so far (each taken off the queue and held open, unanswered).
    int connections() {
        for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) accepted_.push_back(c);
        return static_cast<int>(accepted_.size());
    }

private:
    int fd_ = -1;
    std::string display_;
    std::vector<int> accepted_;
};

}  // namespace boxkit::test
