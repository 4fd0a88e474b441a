// Loaded with LD_PRELOAD into the tool: every fsync and fdatasync fails as a disk that lost the
// data would make it fail, so that a test can see the run fail and the old file stay.
#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int) {
    errno = EIO;
    return -1;
}
