// The preview's outputs. An output is one row of the options' table
// (OptionRow of kind kOutput, options.cpp): its option, its extension, its
// picture in the report (PictureKind) and the field it sets; the game
// process makes the picture (run.cpp) and main.cpp checks it decodes.
//
// Every output name is checked before any work: its extension; that it is
// no input (the plug-in, a module, a file the preview itself has mapped:
// its program, the stand-in game's, host's and settings component's
// libraries); that it is not in the state folder or the state folder
// itself; and that no two outputs name the same file. Once everything is
// loaded, before the first frame, and again after the run, the files the
// game process had mapped are checked too (a library a module needs), by
// device and inode, so another name for the same file is caught.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report.h"

// An output asked for: its row, its name as given and its place as resolved.
struct Output {
    const OptionRow* row;  // of kind kOutput
    std::string name, place;
};

// The outputs asked for, each checked as above against what is known before
// any work (`stateDir`: the absolute state folder, or empty for the
// preview's own). False with the reason in `error`.
bool CheckOutputs(const PreviewOptions& o, const std::string& stateDir, std::vector<Output>& outputs, std::string& error);

// False, with the file named in `error`, when an output is one of `mapped`.
bool OutputsAreNotMapped(const std::vector<Output>& outputs, const std::vector<MappedFile>& mapped, std::string& error);
