#include "statefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The folder itself, opened and locked without waiting; -1 when it is not
// a folder of this user's or another run holds its lock.
int LockFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Earlier runs' folders of this user that no run holds.
void RemoveStale(const std::string& root) {
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, kPrefix, strlen(kPrefix)) == 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = root + "/" + name;
        const int lock = LockFolder(path);
        if (lock < 0) continue;
        RemoveFolder(path);
        close(lock);
    }
}

bool SameFile(int fd, const std::string& path) {
    struct stat a {};
    struct stat b {};
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool CheckStateDir(const std::string& dir, std::string& absolute, std::string& error) {
    const std::string named = "--state-dir " + dir;
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0) {
        if (stat(dir.c_str(), &st) != 0) {
            error = named + " is a link to nothing (" + strerror(errno) + ")";
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = named + " is not a folder";
            return false;
        }
        char* real = realpath(dir.c_str(), nullptr);
        if (real == nullptr || access(real, W_OK | X_OK) != 0) {
            error = named + ": the host could not keep its files there: " + strerror(errno);
            free(real);
            return false;
        }
        absolute = real;
        free(real);
        return true;
    }
    if (errno != ENOENT) {
        error = named + ": " + strerror(errno);
        return false;
    }
    // The host makes a missing folder, when its parent is there to hold it.
    std::string trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    char* real = realpath(parent.c_str(), nullptr);
    if (real == nullptr || access(real, W_OK | X_OK) != 0) {
        error = named + " does not exist, and the host cannot make it in " + parent + ": " + strerror(errno);
        free(real);
        return false;
    }
    absolute = std::string(real) + (strcmp(real, "/") == 0 ? "" : "/") + trimmed.substr(slash + 1);
    free(real);
    return true;
}

bool StateFolder::Create(std::string& error) {
    const std::string root = TempRoot();
    RemoveStale(root);
    const std::string pattern = root + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            error = "cannot make a temporary state folder in " + root + " (TMPDIR): " + strerror(errno);
            return false;
        }
        const int lock = LockFolder(name.data());
        // Another run may have taken it for stale between mkdtemp and the
        // lock, and removed it: then once more.
        if (lock >= 0 && SameFile(lock, name.data())) {
            path_ = name.data();
            lock_ = lock;
            return true;
        }
        if (lock >= 0) close(lock);
    }
    error = "cannot make a temporary state folder in " + root + " (TMPDIR): other runs kept removing it";
    return false;
}

void StateFolder::Remove() {
    if (path_.empty()) return;
    RemoveFolder(path_);
    path_.clear();
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}
