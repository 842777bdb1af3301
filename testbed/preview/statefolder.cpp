#include "statefolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kPrefix = "vardsnow-preview-";

std::string TempRoot() {
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The host makes plain files only; anything else stays, and so does the folder.
void RemoveFolder(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                unlink((path + "/" + entry->d_name).c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Earlier runs' folders of this user whose process no longer exists.
void RemoveStale(const std::string& root) {
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strncmp(name, kPrefix, strlen(kPrefix)) != 0) continue;
        char* end = nullptr;
        const long pid = strtol(name + strlen(kPrefix), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-') continue;
        const std::string path = root + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale) RemoveFolder(path);
}

}  // namespace

bool StateFolder::Create() {
    const std::string root = TempRoot();
    RemoveStale(root);
    const std::string pattern = root + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;
    path_ = name.data();
    return true;
}

void StateFolder::Remove() {
    if (path_.empty()) return;
    RemoveFolder(path_);
    path_.clear();
}
