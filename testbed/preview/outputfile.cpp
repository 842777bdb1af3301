#include "outputfile.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

bool OutputFile::Fail(const char* what) {
    error_ = path_ + ": " + what + ": " + strerror(errno);
    Abandon();
    return false;
}

bool OutputFile::Open(const std::string& path) {
    Abandon();
    path_ = path;
    if (path.empty() || path.back() == '/') {
        error_ = "\"" + path + "\" is not a file name";
        return false;
    }
    temp_ = path + ".partial-XXXXXX";
    std::vector<char> name(temp_.begin(), temp_.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        temp_.clear();
        return Fail("cannot be written");
    }
    temp_ = name.data();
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

bool OutputFile::Commit() {
    if (temp_.empty()) return false;
    if (released_) {
        // The library closed it; open it again to make it durable.
        fd_ = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return Fail("cannot be reopened");
    }
    if (fsync(fd_) != 0) return Fail("cannot be flushed to disk");
    close(fd_);
    fd_ = -1;
    if (rename(temp_.c_str(), path_.c_str()) != 0) return Fail("cannot be put in place");
    ForgetPending(pending_);
    pending_ = -1;
    temp_.clear();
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
    return file.Commit();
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
    return file_->Commit();
}
