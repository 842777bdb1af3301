#include "report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "writeall.h"

namespace {

// Each record: tag, payload length, payload. The first and last are fixed.
enum Tag : uint32_t { kBegin = 0x56534E31u, kMapped = 1, kPicture = 2, kEnd = 0x56534E32u };

void PutU64(std::string& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFFu);
}

uint64_t GetU64(const std::string& in, size_t at) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(k)]);
    return v;
}

void PutRecord(std::string& out, Tag tag, const std::string& payload) {
    PutU64(out, tag);
    PutU64(out, payload.size());
    out += payload;
}

bool IsPipe(int fd, uint64_t dev, uint64_t ino) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

void ReportChannel::Open(int writeEnd, int readEnd, pid_t preview) {
    writeEnd_ = writeEnd;
    readEnd_ = readEnd;
    preview_ = preview;
    owner_ = getpid();
    struct stat st {};
    if (fstat(writeEnd, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

bool ReportChannel::Send(const RunReport& report) const {
    if (getpid() != owner_) return false;  // a module's copy of the game process
    std::string bytes;
    PutRecord(bytes, kBegin, "");
    for (const MappedFile& m : report.mapped) {
        std::string payload;
        PutU64(payload, m.dev);
        PutU64(payload, m.ino);
        PutRecord(bytes, kMapped, payload + m.path);
    }
    for (int k = 0; k < kPictureKinds; ++k) {
        if (report.pictures[k].empty()) continue;
        std::string payload;
        PutU64(payload, static_cast<uint64_t>(k));
        PutRecord(bytes, kPicture, payload + report.pictures[k]);
    }
    std::string end;
    PutU64(end, static_cast<uint64_t>(static_cast<uint32_t>(report.status)));
    PutU64(end, static_cast<uint64_t>(report.gifFrames));
    PutU64(end, (report.summaryLost ? 1u : 0u) | (report.notKept ? 2u : 0u));
    PutRecord(bytes, kEnd, end);
    if (IsPipe(writeEnd_, dev_, ino_)) return WriteAll(writeEnd_, bytes);
    // A module closed the pipe's number, or reused it: the same pipe again,
    // opened from the holder's end.
    const std::string again = "/proc/" + std::to_string(preview_) + "/fd/" + std::to_string(readEnd_);
    const int fd = open(again.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool sent = IsPipe(fd, dev_, ino_) && WriteAll(fd, bytes);
    close(fd);
    return sent;
}

namespace {

void AddFile(std::vector<MappedFile>& files, uint64_t dev, uint64_t ino, const std::string& path) {
    for (const MappedFile& f : files) {
        if (f.dev == dev && f.ino == ino) return;
    }
    files.push_back(MappedFile{dev, ino, path});
}

}  // namespace

void AddMappedFiles(std::vector<MappedFile>& files) {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while ((length = getline(&line, &capacity, maps)) > 0) {
        // address perms offset dev inode path: the file is known by the
        // device and inode columns. The path is for messages only: the
        // kernel writes a newline in it as \012 and a trailing space is lost,
        // so it may name no file.
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        int pathAt = 0;
        if (sscanf(line, "%*s %*s %*s %x:%x %llu %n", &major, &minor, &ino, &pathAt) < 3 || ino == 0) continue;
        std::string path(line + pathAt, static_cast<size_t>(length - pathAt));
        if (!path.empty() && path.back() == '\n') path.pop_back();
        AddFile(files, makedev(major, minor), ino, path);
        // Where the file system gives stat a device of its own (btrfs's
        // subvolumes), the path's, when it leads to the same inode.
        struct stat st {};
        if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && st.st_ino == ino) {
            AddFile(files, st.st_dev, st.st_ino, path);
        }
    }
    free(line);
    fclose(maps);
}

bool ParseReport(const std::string& bytes, RunReport& report) {
    report = RunReport{};
    size_t at = 0;
    bool begun = false;
    while (at + 16 <= bytes.size()) {
        const uint64_t tag = GetU64(bytes, at), length = GetU64(bytes, at + 8);
        at += 16;
        if (length > bytes.size() - at) return false;
        const std::string payload = bytes.substr(at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
        if (!begun) {
            if (tag != kBegin || length != 0) return false;
            begun = true;
        } else if (tag == kMapped && length >= 16) {
            report.mapped.push_back(MappedFile{GetU64(payload, 0), GetU64(payload, 8), payload.substr(16)});
        } else if (tag == kPicture && length >= 8 && GetU64(payload, 0) < kPictureKinds) {
            report.pictures[GetU64(payload, 0)] = payload.substr(8);
        } else if (tag == kEnd && length == 24) {
            report.status = static_cast<int>(static_cast<uint32_t>(GetU64(payload, 0)));
            report.gifFrames = static_cast<int>(GetU64(payload, 8));
            report.summaryLost = (GetU64(payload, 16) & 1u) != 0;
            report.notKept = (GetU64(payload, 16) & 2u) != 0;
            return at == bytes.size();  // nothing may follow the end
        } else {
            return false;
        }
    }
    return false;
}
