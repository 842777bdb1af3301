#include "outputfile.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

// Temporary files still open, removed if the run is interrupted (Ctrl-C,
// a closed terminal, kill): the handler may only use unlink.
constexpr int kMaxPending = 4;
char pendingPaths[kMaxPending][PATH_MAX];
volatile sig_atomic_t pendingUsed[kMaxPending];

void RemovePendingAndDie(int signal) {
    for (int k = 0; k < kMaxPending; ++k) {
        if (pendingUsed[k] != 0) unlink(pendingPaths[k]);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

int RememberPending(const std::string& path) {
    static const bool installed = [] {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, RemovePendingAndDie);
        return true;
    }();
    (void)installed;
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kMaxPending; ++k) {
        if (pendingUsed[k] == 0) {
            memcpy(pendingPaths[k], path.c_str(), path.size() + 1);
            pendingUsed[k] = 1;
            return k;
        }
    }
    return -1;
}

void ForgetPending(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

}  // namespace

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
    place = std::string(realFolder) + (strcmp(realFolder, "/") == 0 ? "" : "/") + base;
    free(realFolder);
    return true;
}

bool OutputFile::Fail(const char* what) {
    error_ = name_ + ": " + what + ": " + strerror(errno);
    Abandon();
    return false;
}

bool OutputFile::Open(const std::string& place, const std::string& name) {
    Abandon();
    place_ = place;
    name_ = name;
    temp_ = place + ".partial-XXXXXX";
    std::vector<char> buffer(temp_.begin(), temp_.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) {
        temp_.clear();
        return Fail("cannot be written");
    }
    temp_ = buffer.data();
    pending_ = RememberPending(temp_);
    released_ = false;
    // mkstemp makes the file private; a picture is as readable as any other
    // file the user makes.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) return Fail("cannot be made readable");
    return true;
}

int OutputFile::Release() {
    released_ = true;
    return fd_;
}

bool OutputFile::Complete() {
    if (temp_.empty()) return false;
    if (released_) {
        // The library closed it; open it again to make it durable.
        fd_ = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        released_ = false;
        if (fd_ < 0) return Fail("cannot be reopened");
    }
    if (fsync(fd_) != 0) return Fail("cannot be flushed to disk");
    close(fd_);
    fd_ = -1;
    return true;
}

bool OutputFile::PutInPlace() {
    if (temp_.empty() || fd_ >= 0) return false;
    // The place was checked before the run; it may have changed since.
    struct stat st {};
    if (lstat(place_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = name_ + ": has become " + KindOf(st.st_mode) + " during the run; not replaced";
        Abandon();
        return false;
    }
    if (rename(temp_.c_str(), place_.c_str()) != 0) return Fail("cannot be put in place");
    ForgetPending(pending_);
    pending_ = -1;
    temp_.clear();
    return true;
}

bool PutAllInPlace(const std::vector<OutputFile*>& files, std::string& error) {
    for (size_t k = 0; k < files.size(); ++k) {
        if (files[k]->PutInPlace()) continue;
        error = files[k]->Error();
        for (size_t rest = k + 1; rest < files.size(); ++rest) files[rest]->Abandon();
        return false;
    }
    return true;
}

void OutputFile::Abandon() {
    if (fd_ >= 0 && !released_) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    ForgetPending(pending_);
    pending_ = -1;
    temp_.clear();
}

namespace {

struct PngSink {
    int fd;
    bool failed;
};

void WriteToSink(void* context, void* data, int size) {
    auto* sink = static_cast<PngSink*>(context);
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0 && !sink->failed) {
        const ssize_t n = write(sink->fd, bytes, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->failed = true;
            break;
        }
        bytes += n;
        size -= static_cast<int>(n);
    }
}

}  // namespace

bool WritePng(OutputFile& file, const uint32_t* pixels, int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    for (size_t k = 0; k < rgb.size() / 3; ++k) {
        rgb[3 * k] = static_cast<unsigned char>(pixels[k] & 0xFFu);
        rgb[3 * k + 1] = static_cast<unsigned char>((pixels[k] >> 8) & 0xFFu);
        rgb[3 * k + 2] = static_cast<unsigned char>((pixels[k] >> 16) & 0xFFu);
    }
    PngSink sink{file.Descriptor(), false};
    errno = 0;
    if (stbi_write_png_to_func(WriteToSink, &sink, width, height, 3, rgb.data(), width * 3) == 0 || sink.failed) {
        if (errno == 0) errno = EIO;
        file.Abandon();
        return false;
    }
    return file.Complete();
}

namespace {

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A channel to one of six levels, dithered by the pixel's place.
int Level(uint32_t value, int x, int y) {
    const float q = static_cast<float>(value) * (5.0f / 255.0f) + (static_cast<float>(kBayer[y & 3][x & 3]) + 0.5f) / 16.0f - 0.5f;
    const int level = static_cast<int>(q + 0.5f);
    return level < 0 ? 0 : (level > 5 ? 5 : level);
}

}  // namespace

GifWriter::~GifWriter() {
    if (gif_ != nullptr) {
        int error = 0;
        EGifCloseFile(static_cast<GifFileType*>(gif_), &error);
    }
    delete[] line_;
}

bool GifWriter::Begin(OutputFile& file, int width, int height, int delayCentiseconds) {
    file_ = &file;
    width_ = width;
    height_ = height;
    delay_ = delayCentiseconds;
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(file.Release(), &error);
    if (gif == nullptr) return false;
    gif_ = gif;
    GifColorType colours[256] = {};
    for (int k = 0; k < 216; ++k) {
        colours[k].Red = static_cast<GifByteType>((k / 36) * 51);
        colours[k].Green = static_cast<GifByteType>(((k / 6) % 6) * 51);
        colours[k].Blue = static_cast<GifByteType>((k % 6) * 51);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (map == nullptr) return false;
    EGifSetGifVersion(gif, true);
    const bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) return false;
    // Loop forever.
    static const GifByteType kLoop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(gif, 3, kLoop) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK) {
        return false;
    }
    line_ = new unsigned char[static_cast<size_t>(width)];
    return true;
}

bool GifWriter::AddFrame(const uint32_t* pixels) {
    auto* gif = static_cast<GifFileType*>(gif_);
    if (gif == nullptr) return false;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return false;
    if (EGifPutImageDesc(gif, 0, 0, width_, height_, false, nullptr) != GIF_OK) return false;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width_);
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = row[x];
            line_[x] = static_cast<unsigned char>(Level(p & 0xFFu, x, y) * 36 + Level((p >> 8) & 0xFFu, x, y) * 6 +
                                                  Level((p >> 16) & 0xFFu, x, y));
        }
        if (EGifPutLine(gif, line_, width_) != GIF_OK) return false;
    }
    ++frames_;
    return true;
}

bool GifWriter::Finish() {
    auto* gif = static_cast<GifFileType*>(gif_);
    gif_ = nullptr;
    int error = 0;
    if (gif == nullptr || EGifCloseFile(gif, &error) != GIF_OK) {
        errno = EIO;
        file_->Abandon();
        return false;
    }
    return file_->Complete();
}
