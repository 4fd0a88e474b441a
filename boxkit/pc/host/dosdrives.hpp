// DOS drives mapped onto host folders, for the change-directory service.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boxkit/pc/directory.hpp>

namespace boxkit {

// A path changes directory as DOS's function 3Bh does:
// - '\' and '/' both separate names; an optional "X:" names the drive, else the current drive;
// - a path that starts with a separator starts at the drive's root, any other at the drive's
//   current directory; "." and ".." are taken out of the names first, as DOS does before it
//   looks for the folder: "." stays, ".." drops the name before it (so "MISSING\.." is the
//   folder it started from), and ".." at a root stays at the root;
// - each drive keeps its own current directory, and a path on another drive changes that
//   drive's directory while the current drive stays what it was;
// - a name matches a folder whose name differs only in the case of ASCII letters when that
//   folder is the only such match; a folder of exactly that name is always taken first;
// - "X:" alone names the drive's current directory and succeeds; the empty path is refused.
// No path leads out of a drive's folder: every step is resolved, symbolic links included,
// and refused when it lands outside. The process's own current directory follows the
// current drive's.
class DosDrives final : public DirectoryService {
public:
    // Letters A-Z in either case, each once; folders that exist. The first drive is the
    // current one. A drive starts in the process's own directory where that lies inside its
    // folder, else at its root; the process then moves to the current drive's directory.
    // Throws std::invalid_argument for a bad letter, a repeated one or a missing folder,
    // and std::system_error when the process cannot move there.
    explicit DosDrives(const std::vector<std::pair<char, std::string>>& drives);

    bool change(const char* path) override;
    // The current drive and its directory, "C:\DATA\REPORTS", names spelled as the host does.
    std::string current() const override;
    // The same for one drive; empty when it is not mapped.
    std::string current(char drive) const;
    char currentDrive() const noexcept { return current_; }
    // The host folder of a drive's current directory; empty when it is not mapped.
    std::string hostPath(char drive) const;

private:
    struct Drive {
        std::string root;               // resolved, no trailing '/'
        std::vector<std::string> dirs;  // the current directory's names below the root
    };
    static std::string join(const std::string& root, const std::vector<std::string>& dirs);
    const Drive* find(char drive) const;
    // The host folder's entry matching name, as the host spells it; empty when none or several.
    static std::string lookup(const Drive& d, const std::vector<std::string>& dirs, const std::string& name);
    static bool inside(const Drive& d, const std::string& hostPath);
    // The same for a path already resolved.
    static bool insideResolved(const Drive& d, const std::string& resolvedPath);
    // Whether dirs below the drive's root resolve to a folder inside the drive; with move the
    // process's current directory becomes that folder too.
    static bool reach(const Drive& d, const std::vector<std::string>& dirs, bool move);

    std::map<char, Drive> drives_;
    char current_ = 0;
};

}  // namespace boxkit
