#include "outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <vector>

#include "writeall.h"


const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool ResolveOutputPlace(const std::string& name, std::string& place, std::string& error) {
    if (name.empty() || name.back() == '/') {
        error = "\"" + name + "\" is not a file name";
        return false;
    }
    std::string target = name;
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = realpath(name.c_str(), nullptr);
            if (real == nullptr) {
                error = name + ": a link to nothing that can be written (" + strerror(errno) + "); not replaced";
                return false;
            }
            target = real;
            free(real);
            if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                error = name + ": a link to " + target + ", which is " + KindOf(st.st_mode) + "; not replaced";
                return false;
            }
        } else if (!S_ISREG(st.st_mode)) {
            error = name + ": " + KindOf(st.st_mode) + ", not a regular file; not replaced";
            return false;
        }
    } else if (errno != ENOENT) {
        error = name + ": cannot be written: " + strerror(errno);
        return false;
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char* realFolder = realpath(folder.c_str(), nullptr);
    if (realFolder == nullptr || access(realFolder, W_OK | X_OK) != 0) {
        error = name + ": cannot be written: " + strerror(errno);
        free(realFolder);
        return false;
    }
    // In a sticky folder (/tmp) only a file's owner, the folder's owner or
    // root may replace it: refused now, not after the run.
    struct stat dir {};
    struct stat old {};
    if (stat(realFolder, &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && stat(target.c_str(), &old) == 0 &&
        geteuid() != 0 && old.st_uid != geteuid() && dir.st_uid != geteuid()) {
        error = name + ": cannot be replaced: it belongs to another user in a sticky folder";
        free(realFolder);
        return false;
    }
    place = std::string(realFolder) + (strcmp(realFolder, "/") == 0 ? "" : "/") + base;
    free(realFolder);
    return true;
}

bool OutputFile::Fail(const char* what) {
    error_ = name_ + ": " + what + ": " + strerror(errno);
    Abandon();
    return false;
}

std::string FolderOf(const std::string& place) {
    const size_t slash = place.rfind('/');
    return slash == 0 ? "/" : place.substr(0, slash);
}

bool NamesFit(const std::string& place, const std::string& name, std::string& error) {
    const std::string folder = FolderOf(place);
    const std::string base = place.substr(place.rfind('/') + 1);
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t longest = base.size() + strlen(kSpareSuffix);
    if (nameMax > 0 && longest > static_cast<size_t>(nameMax)) {
        error = name + ": the name is " + std::to_string(base.size()) + " bytes long; with the " +
                std::to_string(strlen(kSpareSuffix)) + " of the temporary name beside it (" + kSpareSuffix +
                ") it is over the " + std::to_string(nameMax) + " bytes its folder's file system takes";
        return false;
    }
    const long pathMax = pathconf(folder.c_str(), _PC_PATH_MAX);
    const size_t limit = pathMax > 0 ? static_cast<size_t>(pathMax) : static_cast<size_t>(PATH_MAX);
    if (place.size() + strlen(kSpareSuffix) + 1 > limit) {
        error = name + ": its path, " + std::to_string(place.size()) + " bytes, with the temporary name's " +
                std::to_string(strlen(kSpareSuffix)) + " is over the " + std::to_string(limit) + " bytes a path may have";
        return false;
    }
    return true;
}

namespace {

// A name beside `place` that nothing has: place.partial-XXXXXX, made by
// mkstemp when `create`, else only picked (for linkat, which makes it).
std::string SpareName(const std::string& place, bool create, int* fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = place + kSpareSuffix;
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        const int made = mkstemp(buffer.data());
        if (made < 0) return "";
        name = buffer.data();
        if (create) {
            *fd = made;
            return name;
        }
        close(made);
        unlink(name.c_str());
        return name;
    }
    return "";
}

}  // namespace

bool OutputFile::Open(const std::string& place, const std::string& name) {
    Abandon();
    place_ = place;
    name_ = name;
    const mode_t mask = umask(0);
    umask(mask);
    // Unnamed until it is complete: a run that ends in any way, SIGKILL
    // included, leaves nothing behind.
    fd_ = open(FolderOf(place).c_str(), O_TMPFILE | O_WRONLY, 0666 & ~mask);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // This folder's file system has no unnamed files: a named one,
        // removed on every end but the parent's own SIGKILL.
        temp_ = SpareName(place, true, &fd_);
        if (temp_.empty()) return Fail("cannot be written");
        if (fchmod(fd_, 0666 & ~mask) != 0) return Fail("cannot be made readable");
    }
    if (fd_ < 0) return Fail("cannot be written");
    // A file it replaces keeps its permission bits, and its owner where that
    // can be kept; set-ID and sticky bits are not carried onto a picture.
    struct stat old {};
    if (stat(place.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (fchmod(fd_, old.st_mode & 0777) != 0) return Fail("cannot take the old file's mode");
        if (geteuid() == 0 && fchown(fd_, old.st_uid, old.st_gid) != 0) return Fail("cannot take the old file's owner");
    }
    return true;
}

bool OutputFile::Write(const std::string& bytes) {
    return WriteAll(fd_, bytes) || Fail("writing failed");
}

bool OutputFile::Complete() {
    if (fd_ < 0) return false;
    if (fsync(fd_) != 0) return Fail("cannot be flushed to disk");
    return true;
}

bool OutputFile::PutInPlace() {
    if (fd_ < 0) return false;
    // The place was checked before the run; it may have changed since.
    struct stat st {};
    const bool exists = lstat(place_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        error_ = name_ + ": has become " + KindOf(st.st_mode) + " during the run; not replaced";
        return false;
    }
    if (temp_.empty()) {
        // The unnamed file gets a name beside its place first.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
            std::string spare = SpareName(place_, false, nullptr);
            if (spare.empty()) break;
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, spare.c_str(), AT_SYMLINK_FOLLOW) == 0) temp_ = spare;
            else if (errno != EEXIST) break;
        }
        if (temp_.empty()) {
            error_ = name_ + ": cannot be given its name: " + strerror(errno);
            return false;
        }
    }
    if (!exists) {
        if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, place_.c_str(), RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL || rename(temp_.c_str(), place_.c_str()) != 0)) {
            error_ = name_ + ": cannot be put in place: " + strerror(errno);
            return false;
        }
        temp_.clear();
        placed_ = Placed::New;
        return true;
    }
    // The old file is swapped aside, not lost, until every output is in place.
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, place_.c_str(), RENAME_EXCHANGE) == 0) {
        placed_ = Placed::Swapped;  // temp_ now names the old file
        return true;
    }
    if (errno != EINVAL) {
        error_ = name_ + ": cannot be put in place: " + strerror(errno);
        return false;
    }
    // No exchange on this file system: the old file renamed aside, then the new one into place.
    const std::string aside = SpareName(place_, false, nullptr);
    if (aside.empty() || rename(place_.c_str(), aside.c_str()) != 0) {
        error_ = name_ + ": cannot be put in place: " + strerror(errno);
        return false;
    }
    if (rename(temp_.c_str(), place_.c_str()) != 0) {
        error_ = name_ + ": cannot be put in place: " + strerror(errno);
        rename(aside.c_str(), place_.c_str());
        return false;
    }
    temp_ = aside;
    placed_ = Placed::Swapped;
    return true;
}

bool OutputFile::Restore() {
    const Placed placed = placed_;
    placed_ = Placed::No;
    if (placed == Placed::No) return true;
    // Only this run's own file is taken back: another run may have put its
    // picture there since.
    struct stat mine {};
    struct stat there {};
    if (fstat(fd_, &mine) != 0 || lstat(place_.c_str(), &there) != 0 || mine.st_dev != there.st_dev ||
        mine.st_ino != there.st_ino) {
        error_ = name_ + ": another process has put its own file there since; left as it is";
        return false;
    }
    if (placed == Placed::New) {
        unlink(place_.c_str());
    } else if (!temp_.empty()) {
        rename(temp_.c_str(), place_.c_str());
        temp_.clear();
    }
    return true;
}

bool PutAllInPlace(const std::vector<OutputFile*>& files, std::string& error) {
    for (size_t k = 0; k < files.size(); ++k) {
        if (files[k]->PutInPlace()) continue;
        // Each output already in place goes back to what it was.
        error = files[k]->Error();
        std::string left;
        for (size_t done = 0; done < k; ++done) {
            if (!files[done]->Restore()) left += "; " + files[done]->Error();
        }
        error += "; nothing was replaced:";
        for (OutputFile* f : files) error += " " + f->Name();
        error += " stay as they were" + left;
        for (OutputFile* f : files) f->Abandon();
        return false;
    }
    return true;
}

void KeepAll(const std::vector<OutputFile*>& files) {
    for (OutputFile* f : files) f->Abandon();  // removes what was swapped aside
}

void RestoreAll(const std::vector<OutputFile*>& files, std::string& error) {
    for (OutputFile* f : files) {
        if (!f->Restore()) error += (error.empty() ? "" : "; ") + f->Error();
    }
    for (OutputFile* f : files) f->Abandon();
}

void OutputFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    placed_ = Placed::No;
}
