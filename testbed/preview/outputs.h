// The preview's outputs, one row each: a new output is a row here, its
// picture a PictureKind (report.h), and its encoder in run.cpp.
//
// Every output name is checked before any work: its extension; that it is
// no input (the plug-in, a module, a file the preview itself has mapped:
// its program, the stand-in game's, host's and settings component's
// libraries); that it is not in the state folder or the state folder
// itself; and that no two outputs name the same file. After the run the
// files the game process had mapped are checked too (a library a module
// needs), by device and inode, so another name for the same file is caught.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report.h"

struct OutputRow {
    PictureKind kind;
    const char* option;       // its command-line option
    const char* extension;    // the one a name may end in (any case), besides none
    const char* what;         // in messages: "a PNG's name ends in ..."
    std::string PreviewOptions::*name;  // empty: not asked for
};

inline const OutputRow kOutputRows[] = {
    {PictureKind::Png, "--png", ".png", "a PNG", &PreviewOptions::png},
    {PictureKind::Gif, "--gif", ".gif", "a GIF", &PreviewOptions::gif},
    {PictureKind::Plot, "--plot", ".png", "a plot (a PNG)", &PreviewOptions::plot},
};

// An output asked for: its row, its name as given and its place as resolved.
struct Output {
    const OutputRow* row;
    std::string name, place;
};

// The outputs asked for, each checked as above against what is known before
// any work (`stateDir`: the absolute state folder, or empty for the
// preview's own). False with the reason in `error`.
bool CheckOutputs(const PreviewOptions& o, const std::string& stateDir, std::vector<Output>& outputs, std::string& error);

// False, with the file named in `error`, when an output is one of `mapped`.
bool OutputsAreNotMapped(const std::vector<Output>& outputs, const std::vector<MappedFile>& mapped, std::string& error);
