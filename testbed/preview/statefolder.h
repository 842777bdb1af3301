// The preview's own state folder for a run, in TMPDIR:
// vardsnow-preview-<pid>-XXXXXX, removed by the process that made it when
// the run ends, and by the next run if that process is gone (SIGKILL).
#pragma once

#include <string>

class StateFolder {
public:
    StateFolder() = default;
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    ~StateFolder() { Remove(); }

    // Removes the folders of earlier runs whose process is gone, then makes
    // this run's. False when it cannot be made.
    bool Create();
    void Remove();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
