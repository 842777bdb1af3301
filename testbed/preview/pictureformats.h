// The preview's pictures as bytes: the last frame and the hook-time plot as
// PNG, the run as an animated GIF. The game process encodes them in memory
// and hands the bytes to the preview, which alone writes files.
#pragma once

#include <cstdint>
#include <string>

#include "gifpalette.h"

// The picture as PNG, RGB, from 32-bit pixels (red in bits 0-7), appended to
// `out`. False when the encoder failed.
bool EncodePng(const uint32_t* pixels, int width, int height, std::string& out);

// An animated GIF in memory: one palette for every frame, fitted to the
// first (gifpalette.h), so nothing flickers and the sky stays smooth; loops
// forever.
class GifWriter {
public:
    GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();
    bool Begin(int width, int height, int delayCentiseconds);
    bool AddFrame(const uint32_t* pixels);
    // Closes the stream; Bytes() is then the whole file.
    bool Finish();
    int Frames() const { return frames_; }
    const std::string& Bytes() const { return bytes_; }

private:
    bool WriteScreen(const uint32_t* firstFrame);

    GifPalette palette_;
    void* gif_ = nullptr;
    int width_ = 0, height_ = 0, delay_ = 2, frames_ = 0;
    unsigned char* line_ = nullptr;
    std::string bytes_;
};

// The preview's checks of a picture the game process handed over (a module
// there could hand over bytes of its own): whether `bytes` decode, whole,
// as a PNG of `width` x `height`, or as a GIF of that screen with `frames`
// frames.
bool IsPng(const std::string& bytes, int width, int height);
bool IsGif(const std::string& bytes, int width, int height, int frames);
