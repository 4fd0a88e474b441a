// A library loaded when it is first needed, its functions looked up by name: a run that never
// reaches the print system, a display or the line editor does not pay for loading them.
#pragma once

#include <dlfcn.h>

namespace boxkit {

class DynamicLibrary {
public:
    // Loads the library of that soname; a library that is missing leaves every function null.
    explicit DynamicLibrary(const char* soname) noexcept : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

    // Points fn at the library's function of that name, null when it has none.
    template <typename Fn>
    void bind(const char* name, Fn& fn) noexcept {
        fn = handle_ != nullptr ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
        complete_ = complete_ && fn != nullptr;
    }

    // True when the library loaded and had every function asked for. It stays loaded for the
    // process's life, as the functions taken from it are kept.
    bool complete() const noexcept { return handle_ != nullptr && complete_; }

private:
    void* handle_;
    bool complete_ = true;
};

}  // namespace boxkit
