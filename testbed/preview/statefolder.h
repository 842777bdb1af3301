// State folders. A run keeps the host's files in a folder given with
// --state-dir (checked before any work), or in one of its own in TMPDIR:
// vardsnow-preview-<pid>-XXXXXX, locked (flock) for the run's life and
// removed by it at the end. A run also removes every such folder of this
// user whose lock is free: a run that was ended by SIGKILL leaves its folder,
// and the next one removes it. The lock, not the pid in the name, tells a
// live folder: a run in another PID namespace has a pid that means nothing
// here.
#pragma once

#include <string>

// A --state-dir the host can use: an existing folder that can be written, or
// a missing one whose parent folder can (the host makes it, and it stays).
// A dangling link is refused. On success `absolute` is where it is, links
// in its parent followed. False with the reason in `error`.
bool CheckStateDir(const std::string& dir, std::string& absolute, std::string& error);

class StateFolder {
public:
    StateFolder() = default;
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    ~StateFolder() { Remove(); }

    // Removes the folders of earlier runs whose lock is free, then makes
    // this run's and locks it. False, with the folder tried and the reason
    // in `error`, when it cannot be made.
    bool Create(std::string& error);
    void Remove();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int lock_ = -1;
};
