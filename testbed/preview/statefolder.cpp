#include "statefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A name no user gives a folder by chance; before it, folders of this run's
// kind were named vardsnow-preview-<pid>-XXXXXX, and those are left alone:
// a user may have a folder of that form, and its contents are theirs.
const char* const kPrefix = "vardsnow-preview.scratch-7f3a9c.";
const char kMarkerText[] = "made by vardsnow-preview for one run; removed by it, or by a later run once free\n";

std::string TempRoot() {
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The entries of the folder open at `fd`, without "." and "..".
std::vector<std::string> EntriesOf(int fd) {
    std::vector<std::string> names;
    const int copy = dup(fd);
    if (copy < 0) return names;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return names;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

bool SameId(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `root` is still the folder open at `fd`, not followed
// if it has become a link.
bool StillThere(int root, const std::string& name, int fd) {
    struct stat there {};
    struct stat held {};
    return fstatat(root, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
           S_ISDIR(there.st_mode) && SameId(there, held);
}

// The folder open at `fd`, named `name` in `root`: the host makes plain
// files only, each removed through the folder's descriptor; anything else
// stays, and so does the folder. The folder itself only while its name
// still leads to it. False when its name leads elsewhere now.
bool RemoveFolderAt(int root, const std::string& name, int fd) {
    if (!StillThere(root, name, fd)) return false;
    for (const std::string& entry : EntriesOf(fd)) unlinkat(fd, entry.c_str(), 0);
    if (!StillThere(root, name, fd)) return false;
    unlinkat(root, name.c_str(), AT_REMOVEDIR);
    return true;
}

// `name` in `root`, opened as a folder without following a link, and
// locked without waiting; -1 when it is not a folder of this user's or
// another run holds its lock.
int LockFolder(int root, const std::string& name) {
    const int fd = openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the folder open at `fd` holds the preview's marker: a regular
// file of this user's with the preview's words in it.
bool HasMarker(int fd) {
    const int marker = openat(fd, kMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (marker < 0) return false;
    struct stat st {};
    char text[sizeof kMarkerText] = {};
    const bool ok = fstat(marker, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    st.st_size == static_cast<off_t>(sizeof kMarkerText - 1) &&
                    read(marker, text, sizeof text) == static_cast<ssize_t>(sizeof kMarkerText - 1) &&
                    memcmp(text, kMarkerText, sizeof kMarkerText - 1) == 0;
    close(marker);
    return ok;
}

// Earlier runs' folders of this user that no run holds: the name, the
// marker, the owner and a free lock, all four.
void RemoveStale(int root) {
    for (const std::string& name : EntriesOf(root)) {
        if (name.compare(0, strlen(kPrefix), kPrefix) != 0) continue;
        const int lock = LockFolder(root, name);
        if (lock < 0) continue;
        if (HasMarker(lock)) RemoveFolderAt(root, name, lock);
        close(lock);
    }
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
        const int fd = open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool scratch = fd >= 0 && HasMarker(fd);
        if (fd >= 0) close(fd);
        if (scratch) {
            error = named + " is a temporary state folder of a preview run (it holds " + kMarkerName +
                    "), which runs remove; name a folder of your own";
            return false;
        }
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
    root_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) {
        error = "cannot make a temporary state folder in " + root + " (TMPDIR): " + strerror(errno);
        return false;
    }
    RemoveStale(root_);
    const std::string pattern = root + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            error = "cannot make a temporary state folder in " + root + " (TMPDIR): " + strerror(errno);
            return false;
        }
        const std::string base = std::string(name.data()).substr(root.size() + 1);
        const int lock = LockFolder(root_, base);
        if (lock < 0) continue;
        // The marker last: until it is there, no run takes the folder for
        // stale, and once it is, the lock is held.
        const int marker = openat(lock, kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool marked = marker >= 0 && write(marker, kMarkerText, sizeof kMarkerText - 1) ==
                                               static_cast<ssize_t>(sizeof kMarkerText - 1);
        const int saved = errno;
        if (marker >= 0) close(marker);
        if (!marked) {
            RemoveFolderAt(root_, base, lock);
            close(lock);
            error = "cannot make a temporary state folder in " + root + " (TMPDIR): " + strerror(saved);
            return false;
        }
        path_ = name.data();
        name_ = base;
        lock_ = lock;
        owner_ = getpid();
        return true;
    }
    error = "cannot make a temporary state folder in " + root + " (TMPDIR): other processes kept taking it";
    return false;
}

void StateFolder::Remove() {
    if (owner_ != 0 && owner_ != getpid()) return;
    if (lock_ >= 0) {
        if (!RemoveFolderAt(root_, name_, lock_)) {
            fprintf(stderr, "vardsnow-preview: the temporary state folder %s is no longer where it was made (a "
                    "process replaced it during the run); left as it is, with what it leads to\n", path_.c_str());
        }
        close(lock_);
    }
    lock_ = -1;
    if (root_ >= 0) close(root_);
    root_ = -1;
    path_.clear();
    name_.clear();
}
