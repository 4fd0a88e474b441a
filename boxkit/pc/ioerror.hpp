// A file that cannot be read or written: the base of the renderers' and the output writer's
// errors, so that every front end reports them alike (the C interface's BOXKIT_ERR_IO).
#pragma once

#include <stdexcept>
#include <string>

namespace boxkit {

class IoError : public std::runtime_error {
public:
    explicit IoError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace boxkit
