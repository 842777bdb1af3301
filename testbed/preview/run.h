// The game process of vardsnow-preview: everything that loads and runs
// code we did not write (the plug-in, the modules) happens here, in a child
// of the process that holds the state folder and owns every output. It
// writes no file of the preview's: it hands its pictures over (report.h).
#pragma once

#include "options.h"
#include "report.h"

// Shared with the parent, which reads it whatever way the child ends.
struct RunProgress {
    volatile long frame;  // the frame being run, from 1; 0 before the first
};

// The whole run: loads, chooses the settings, runs the frames, encodes the
// pictures into `report` with the files mapped after loading and after the
// last frame, and prints the summary. The exit status for the process: 0,
// 1 when the plug-in or a module could not be loaded, 2 for a refused
// choice or an output found among the mapped files before the first frame,
// 5 for a picture that could not be encoded.
int RunPreview(const PreviewOptions& o, RunReport& report, RunProgress& progress);
