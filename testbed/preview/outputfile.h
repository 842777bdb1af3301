// Files the preview writes. Each output name is checked before any work,
// without creating anything (ResolveOutputPlace). Each output is then an
// unnamed file in its place's folder (O_TMPFILE), so however the run ends
// nothing is left behind; where the folder's file system offers none, a
// named temporary file beside the place. Only when all of them are complete
// are they given their names (PutAllInPlace): each replaced file is swapped
// aside until all are in place, and put back if one cannot be, so a run
// never leaves a finished picture beside a failed one. A replaced file's
// mode is kept, and its owner and group when running as root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gifpalette.h"

// Where the output `name` goes, as an absolute path. A name that exists and
// is not a regular file (a device, a FIFO, a socket, a folder) is refused and
// left as it is. A symlink to a regular file is followed: the file it points
// to is replaced, in its own folder. A dangling link, or a place whose folder
// cannot be written, is refused. False with a reason in `error`.
bool ResolveOutputPlace(const std::string& name, std::string& place, std::string& error);

// The folder of a place from ResolveOutputPlace (an absolute path).
std::string FolderOf(const std::string& place);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // Makes the unnamed file in the folder of `place` (from
    // ResolveOutputPlace); `name` is what messages call it. False with a
    // reason in Error().
    bool Open(const std::string& place, const std::string& name);
    int Descriptor() const { return fd_; }
    bool Named() const { return !temp_.empty(); }  // a named temporary file: no O_TMPFILE here
    // Makes the written data durable.
    bool Complete();
    // Gives the complete file its place's name, the old file swapped aside,
    // unless the place has become something other than a regular file.
    bool PutInPlace();
    // Undoes PutInPlace: the old file back, or the new one removed.
    void Restore();
    // Closes and removes whatever is not in place (also the old file aside).
    void Abandon();
    const std::string& Error() const { return error_; }
    const std::string& Name() const { return name_; }

private:
    bool Fail(const char* what);
    enum class Placed { No, New, Swapped };

    std::string place_, name_, temp_, error_;
    int fd_ = -1;
    Placed placed_ = Placed::No;
};

// Puts every complete file into its place, in order. When one cannot be, the
// ones already in place are restored, every output is named in `error`, and
// false.
bool PutAllInPlace(const std::vector<OutputFile*>& files, std::string& error);

// The picture as PNG, RGB, from 32-bit pixels (red in bits 0-7), written to
// the descriptor.
bool WritePng(int fd, const uint32_t* pixels, int width, int height);

// An animated GIF: one palette for every frame, fitted to the first
// (gifpalette.h), so nothing flickers and the sky stays smooth; loops
// forever.
class GifWriter {
public:
    ~GifWriter();
    bool Begin(int fd, int width, int height, int delayCentiseconds);
    bool AddFrame(const uint32_t* pixels);
    bool Finish();
    int Frames() const { return frames_; }

private:
    bool WriteScreen(const uint32_t* firstFrame);

    GifPalette palette_;
    void* gif_ = nullptr;
    int width_ = 0, height_ = 0, delay_ = 2, frames_ = 0;
    unsigned char* line_ = nullptr;
};
