// Files the preview writes. Each output name is checked before any work,
// without creating anything (ResolveOutputPlace). Once the game process has
// handed its pictures over, each output is an unnamed file in its place's
// folder (O_TMPFILE), so however the run ends nothing is left behind; where
// the folder's file system offers none, a named temporary file beside the
// place. Only when all of them are complete are they given their names
// (PutAllInPlace): each replaced file is swapped aside until all are in
// place, and put back if one cannot be, so a run never leaves a finished
// picture beside a failed one. Putting back touches a place only while it
// still holds this run's own file. A replaced file's permission bits are
// kept, and its owner and group when running as root; its set-user-ID,
// set-group-ID and sticky bits are dropped (they mean nothing on a picture).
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

// The folder of a place from ResolveOutputPlace (an absolute path).
std::string FolderOf(const std::string& place);

// The suffix of the named temporary files beside a place.
inline constexpr const char* kSpareSuffix = ".partial-XXXXXX";

// Whether every name the run makes for `place` (the place itself and
// PLACE.partial-XXXXXX beside it) fits its folder's file system: the
// longest file name it takes, and the longest path. False with a reason in
// `error` naming the output as `name`.
bool NamesFit(const std::string& place, const std::string& name, std::string& error);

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
    // Writes all of `bytes` at the file's end.
    bool Write(const std::string& bytes);
    bool Named() const { return !temp_.empty(); }  // a named temporary file: no O_TMPFILE here
    // Makes the written data durable.
    bool Complete();
    // Gives the complete file its place's name, the old file swapped aside,
    // unless the place has become something other than a regular file.
    bool PutInPlace();
    // Undoes PutInPlace: the old file back, or the new one removed, while
    // the place still holds this file. False, with a reason in Error(), when
    // something else has taken the place since: that is left as it is.
    bool Restore();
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

// Puts every complete file into its place, in order, keeping what each
// replaced aside. When one cannot be, the ones already in place are
// restored, every output is named in `error`, and false.
bool PutAllInPlace(const std::vector<OutputFile*>& files, std::string& error);
// After PutAllInPlace: the run is done, and what was replaced goes.
void KeepAll(const std::vector<OutputFile*>& files);
// Restores every file put in place (an interrupt came while they were put);
// what another process put there since is left, and said in `error`.
void RestoreAll(const std::vector<OutputFile*>& files, std::string& error);
