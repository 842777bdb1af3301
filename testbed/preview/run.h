// The game process of vardsnow-preview: everything that loads and runs
// code we did not write (the plug-in, the modules) happens here, in a child
// of the process that holds the state folder and the outputs.
#pragma once

#include "options.h"

// Descriptors of the outputs, held open by the parent; -1: none.
struct RunOutputs {
    int png = -1;
    int gif = -1;
    int plot = -1;
};

// Shared with the parent, which reads it whatever way the child ends.
struct RunProgress {
    volatile long frame;      // the frame being run, from 1; 0 before the first
    volatile int gifFrames;   // frames written into the GIF
};

// The whole run: loads, chooses the settings, runs the frames, writes the
// pictures and prints the summary. The exit status for the process: 0, 1
// when the plug-in or a module could not be loaded, 2 for a refused choice.
int RunPreview(const PreviewOptions& o, const RunOutputs& outputs, RunProgress& progress);
