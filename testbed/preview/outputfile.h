// Files the preview writes: each goes to a temporary file beside its final
// name and is renamed into place only when it is complete, so an interrupted
// or failed run never leaves a half-written picture behind. An interrupt
// (SIGINT, SIGTERM, SIGHUP) removes the temporary files before the process
// ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // Creates the temporary file now, so that an unwritable place is found
    // before any work is done. False with a reason in Error().
    bool Open(const std::string& path);
    int Descriptor() const { return fd_; }
    // Hands the descriptor over (to a library that closes it itself).
    int Release();
    // Makes the written data durable and renames it to its final name. The
    // descriptor must have been closed already when it was released.
    bool Commit();
    void Abandon();
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* what);

    std::string path_, temp_, error_;
    int fd_ = -1;
    int pending_ = -1;  // slot in the table the interrupt handler clears
    bool released_ = false;
};

// The picture as PNG, RGB, from 32-bit pixels (red in bits 0-7).
bool WritePng(OutputFile& file, const uint32_t* pixels, int width, int height);

// An animated GIF: a fixed 6 x 6 x 6 colour cube with ordered dithering, so
// every frame shares one palette and nothing flickers; loops forever.
class GifWriter {
public:
    ~GifWriter();
    bool Begin(OutputFile& file, int width, int height, int delayCentiseconds);
    bool AddFrame(const uint32_t* pixels);
    bool Finish();
    int Frames() const { return frames_; }

private:
    void* gif_ = nullptr;
    OutputFile* file_ = nullptr;
    int width_ = 0, height_ = 0, delay_ = 2, frames_ = 0;
    unsigned char* line_ = nullptr;
};
