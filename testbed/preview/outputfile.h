// Files the preview writes. Each output name is checked before any work,
// without creating anything (ResolveOutputPlace). After the plug-in has
// loaded, each output goes to a temporary file beside its place, and only
// when all of them are complete are they renamed into place (PutAllInPlace),
// so a failed or interrupted run never leaves a half-written picture, nor a
// finished one beside a failed one. An interrupt (SIGINT, SIGTERM, SIGHUP)
// removes the temporary files before the process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where the output `name` goes, as an absolute path. A name that exists and
// is not a regular file (a device, a FIFO, a socket, a folder) is refused and
// left as it is. A symlink to a regular file is followed: the file it points
// to is replaced, in its own folder. A dangling link, or a place whose folder
// cannot be written, is refused. False with a reason in `error`.
bool ResolveOutputPlace(const std::string& name, std::string& place, std::string& error);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // Creates the temporary file beside `place` (from ResolveOutputPlace);
    // `name` is what messages call it. False with a reason in Error().
    bool Open(const std::string& place, const std::string& name);
    int Descriptor() const { return fd_; }
    // Hands the descriptor over (to a library that closes it itself).
    int Release();
    // Makes the written data durable. The descriptor must have been closed
    // already when it was released.
    bool Complete();
    // Renames the complete file into its place, unless the place has become
    // something other than a regular file meanwhile.
    bool PutInPlace();
    void Abandon();
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* what);

    std::string place_, name_, temp_, error_;
    int fd_ = -1;
    int pending_ = -1;  // slot in the table the interrupt handler clears
    bool released_ = false;
};

// Puts every complete file into its place, in order. When one cannot be put
// in place, the ones after it are removed, and the reason is in `error`.
bool PutAllInPlace(const std::vector<OutputFile*>& files, std::string& error);

// The picture as PNG, RGB, from 32-bit pixels (red in bits 0-7); complete,
// not yet in place.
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
