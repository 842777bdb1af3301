// The game process of vardsnow-preview: everything that loads and runs
// code we did not write (the plug-in, the modules) happens here, in a
// process below the one that holds the state folder and owns every output.
// It writes no file of the preview's: it hands its pictures over (report.h).
#pragma once

#include <cstdint>
#include <vector>

#include "options.h"
#include "pluginvalues.h"
#include "report.h"
#include "summary.h"
#include "testbed_game.h"
#include "zorv_testbed.h"

// Shared with the parent, which reads it whatever way the child ends.
struct RunProgress {
    volatile long frame;  // the frame being run, from 1; 0 before the first
};

// The whole run: loads, chooses the settings, runs the frames, encodes the
// pictures into `report` with the files mapped after loading and after the
// last frame, and prints the summary. The exit status for the process: 0,
// 1 when the plug-in or a module could not be loaded, 2 for a refused
// choice, an output found among the mapped files or a GIF that could not
// be begun, before the first frame, 5 for a picture that could not be
// encoded.
int RunPreview(const PreviewOptions& o, RunReport& report, RunProgress& progress);

// The run's steps, also for the tuning window's game process, which runs
// its frames one request at a time (testbed/window/gamelink.h).
// The game's items and picture size from the options; the camera at the
// path's start.
void SetUpGame(const PreviewOptions& o);
// The plug-in, then each module, as the host loads them; the store is read
// between the two. False when one could not be loaded (the host said why).
bool LoadAll(const PreviewOptions& o, ZorvPlugin& loaded, FlakeStore& store);
// The settings, the look and the batch size asked for, each said as it is
// in force; whether a setting was not kept goes into `report`, whether a
// fade is in force into `f`. The exit status when one is refused, else 0.
int ChooseAll(const PreviewOptions& o, void* plugin, const FlakeStore& store, RunReport& report, RunFigures& f);
// The last frame's flakes as the store shows them: the records that changed
// since `before` (f.moved), the flakes the plug-in handled (f.drawn) and of
// those the ones whose centre is not in front of the camera (f.notInFront).
void CountLastFrame(void* plugin, const FlakeStore& store, const std::vector<SnowFlake>& before, RunFigures& f);
