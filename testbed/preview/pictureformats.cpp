/*
 * Encodes pixels as PNG and GIF into strings in memory, and decodes such strings again to check
 * them. A GifWriter goes through Begin, one AddFrame per picture and then Finish; the screen
 * header waits for the first AddFrame, because its palette is fitted to that frame. giflib writes
 * through AppendGif straight into the writer's own bytes_, so the writer has to stay where it is
 * while the stream is open. IsPng and IsGif share no state with the encoders.
 */
#include "pictureformats.h"

#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <cstring>

namespace {

// giflib compares the returned count with what it asked to write, so returning the full size
// reports success.
int AppendGif(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    return size;
}

void AppendTo(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

// The top byte of each pixel is dropped. `out` is not cleared first, so bytes already in it stay
// in front of the PNG.
bool EncodePng(const uint32_t* pixels, int width, int height, std::string& out) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    for (size_t k = 0; k < rgb.size() / 3; ++k) {
        rgb[3 * k] = static_cast<unsigned char>(pixels[k] & 0xFFu);
        rgb[3 * k + 1] = static_cast<unsigned char>((pixels[k] >> 8) & 0xFFu);
        rgb[3 * k + 2] = static_cast<unsigned char>((pixels[k] >> 16) & 0xFFu);
    }
    return stbi_write_png_to_func(AppendTo, &out, width, height, 3, rgb.data(), width * 3) != 0;
}

// Closes a stream that Finish has not closed. Closing may still append to bytes_, which is alive
// here because members are destroyed after this body.
GifWriter::~GifWriter() {
    if (gif_ != nullptr) {
        int error = 0;
        EGifCloseFile(static_cast<GifFileType*>(gif_), &error);
    }
    delete[] line_;
}

bool GifWriter::Begin(int width, int height, int delayCentiseconds) {
    width_ = width;
    height_ = height;
    delay_ = delayCentiseconds;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes_, AppendGif, &error);
    if (gif == nullptr) return false;
    gif_ = gif;
    line_ = new unsigned char[static_cast<size_t>(width)];
    return true;
}

// The screen and its one palette, fitted to the first frame; the animation
// loops forever.
bool GifWriter::WriteScreen(const uint32_t* firstFrame) {
    auto* gif = static_cast<GifFileType*>(gif_);
    palette_.Fit(firstFrame, width_ * height_);
    GifColorType colours[256] = {};
    const std::vector<uint8_t>& rgb = palette_.Colours();
    for (int k = 0; k < 256; ++k) {
        colours[k].Red = rgb[static_cast<size_t>(k) * 3];
        colours[k].Green = rgb[static_cast<size_t>(k) * 3 + 1];
        colours[k].Blue = rgb[static_cast<size_t>(k) * 3 + 2];
    }
    // EGifPutScreenDesc makes its own copy of the map, so this one is freed whether or not the
    // call succeeded.
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (map == nullptr) return false;
    // Must come before the screen descriptor, since the version is written in the header there;
    // the extensions used below belong to GIF89.
    EGifSetGifVersion(gif, true);
    const bool ok = EGifPutScreenDesc(gif, width_, height_, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) return false;
    // A sub-block id of 1, then a 16-bit repeat count of 0, which means without end.
    static const GifByteType kLoop[3] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, kLoop) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool GifWriter::AddFrame(const uint32_t* pixels) {
    auto* gif = static_cast<GifFileType*>(gif_);
    if (gif == nullptr) return false;
    if (frames_ == 0 && !WriteScreen(pixels)) return false;
    GraphicsControlBlock control{};
    // Each frame covers the whole screen, so the one before can stay until it is drawn over.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return false;
    if (EGifPutImageDesc(gif, 0, 0, width_, height_, false, nullptr) != GIF_OK) return false;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width_);
        for (int x = 0; x < width_; ++x) line_[x] = palette_.IndexOf(row[x]);
        if (EGifPutLine(gif, line_, width_) != GIF_OK) return false;
    }
    // Counted only once every line is written, so Frames() leaves out a frame that failed part
    // way.
    ++frames_;
    return true;
}

// gif_ is cleared first because EGifCloseFile frees the handle, and the destructor must not close
// it again. A second call returns false.
bool GifWriter::Finish() {
    auto* gif = static_cast<GifFileType*>(gif_);
    gif_ = nullptr;
    int error = 0;
    return gif != nullptr && EGifCloseFile(gif, &error) == GIF_OK;
}

bool IsPng(const std::string& bytes, int width, int height) {
    // stb_image reads other formats too, so without the signature test a JPEG of the right size
    // would pass. Its length argument is an int, hence the upper limit.
    if (bytes.size() < 8 || bytes.size() > static_cast<size_t>(INT32_MAX) || memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
        return false;
    }
    int w = 0, h = 0, channels = 0;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    // The header's size is compared before decoding, so a picture claiming huge dimensions is
    // turned away before its pixels are allocated.
    if (stbi_info_from_memory(data, size, &w, &h, &channels) == 0 || w != width || h != height) return false;
    stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 3);
    if (pixels == nullptr) return false;
    stbi_image_free(pixels);
    return true;
}

namespace {

struct GifSource {
    const std::string* bytes;
    size_t at;
};

// Hands over at most what is left: with 10 bytes left and 256 asked for, it copies 10 and returns
// 10, and giflib takes the short count as a read error.
int ReadGif(GifFileType* gif, GifByteType* into, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t left = source->bytes->size() - source->at;
    const size_t n = length < 0 ? 0 : std::min(left, static_cast<size_t>(length));
    memcpy(into, source->bytes->data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

}  // namespace

bool IsGif(const std::string& bytes, int width, int height, int frames) {
    GifSource source{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadGif, &error);
    if (gif == nullptr) return false;
    // DGifSlurp decodes each frame and stops at the trailer, so `at` equals the size only when
    // nothing follows the GIF. The result is worked out before DGifCloseFile frees `gif`.
    const bool ok = DGifSlurp(gif) == GIF_OK && gif->SWidth == width && gif->SHeight == height &&
                    gif->ImageCount == frames && source.at == bytes.size();
    DGifCloseFile(gif, &error);
    return ok;
}
