// State folders. A run keeps the host's files in a folder given with
// --state-dir (checked before any work, and never removed), or in one of
// its own in TMPDIR: vardsnow-preview.scratch-7f3a9c.<pid>-XXXXXX, a name
// no user picks by chance, holding the marker file kMarkerName that only
// the preview writes, locked (flock) for the run's life and removed by it
// at the end. A run also removes every such folder that has the name, the
// marker, this user as owner and a free lock: one left by a run that was
// ended by SIGKILL. Anything else in TMPDIR is never touched. The lock,
// not the pid in the name, tells a live folder: a run in another PID
// namespace has a pid that means nothing here.
//
// Removing goes through descriptors opened at the start (the folder's and
// TMPDIR's), never through a path: a folder swapped for a link during the
// run is left alone, and said.
#pragma once

#include <string>

// The marker file in the preview's own state folders.
inline constexpr const char* kMarkerName = ".vardsnow-preview-scratch";

// A --state-dir the host can use: an existing folder that can be written, or
// a missing one whose parent folder can (the host makes it, and it stays).
// A dangling link is refused, and so is a folder that holds the marker (a
// temporary folder of a run, which runs remove). On success `absolute` is
// where it is, links in its parent followed. False with the reason in
// `error`.
bool CheckStateDir(const std::string& dir, std::string& absolute, std::string& error);

class StateFolder {
public:
    StateFolder() = default;
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    ~StateFolder() { Remove(); }

    // Removes the folders of earlier runs as above, then makes this run's,
    // locks it and writes its marker. False, with the folder tried and the
    // reason in `error`, when it cannot be made.
    bool Create(std::string& error);
    // Removes the folder through its descriptors; when its name no longer
    // leads to it, leaves it and says so on stderr. Only in the process that
    // made it: a copy of this object in the game process (a module's
    // pthread_exit there unwinds main's stack) does nothing.
    void Remove();
    const std::string& Path() const { return path_; }

private:
    std::string path_, name_;
    int root_ = -1;  // TMPDIR, opened at the start
    int lock_ = -1;  // the folder itself, locked
    int owner_ = 0;  // the process that made it
};
