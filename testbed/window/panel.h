// The tuning window's panel: its widgets in Dear ImGui, beside the game
// view. It knows nothing of the window: for each pass the window lends it
// what it shows and what its widgets change (PanelState), and does what
// the panel asks of it (PanelActions) at once, so that the widgets drawn
// after one that was used show what it did, in the same pass.
//
//   PanelState state{.last = ..., ...};
//   BuildPanel(state, actions);        between ImGui::NewFrame and ImGui::Render
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "gamelink.h"
#include "tunerini.h"

// Where the panel drew each widget in a pass, by its name (x0, y0, x1, y1).
using PanelRects = std::map<std::string, std::array<float, 4>>;

struct PanelState {
    // Shown, as they stand when each widget is drawn.
    const FrameReply& last;              // the last frame's figures and settings screen
    const GameLink& game;                // running, or how it ended
    const std::string& message;          // the window's last word, on a line of its own
    const std::deque<float>& hookTimes;  // the plug-in's time in its hook, frame by frame (us)
    double fps = 0.0, panelMs = 0.0;     // the window's frame rate; the last pass's panel
    bool unsaved = false;                // the look or the batch size differs from the tuner's file
    const std::string& tunerIni;         // the tuner's file, as the close prompt names it
    int left = 0, width = 0;             // the panel's place: from x = left, this wide, the window's height

    // Changed by the widgets.
    TunerValues& values;                 // the preset and the batch size (the look through setLook)
    bool& batchAsked;                    // the user set the batch size
    bool& paused;
    bool& step;                          // run one frame
    bool& free;                          // the camera is off the game's path
    float& weather;
    float& timeStep;
    float& underWater;
    bool& noRain;
    int& vertexLimit;                    // the engine's, 0: the stand-in's own
    bool& asking;                        // the close prompt is up
    bool& closing;                       // its answer: close now
    PanelRects& rects;                   // filled afresh
};

// What the window does when the panel asks.
struct PanelActions {
    std::function<bool()> save;                                       // the tuner's file; false when not saved
    std::function<bool()> savePicture;                                // the last frame's picture
    std::function<bool()> restart;                                    // a game process that ended, again
    std::function<void(const VardSnowLook&)> setLook;                 // a preset or a knob changed the look
    std::function<void(const std::string& title, int value)> choose;  // a choice on the settings screen
    std::function<void(float oldStep)> timeStepChanged;               // the time step is no longer `oldStep`
};

// The panel's window, for one pass.
void BuildPanel(PanelState& state, const PanelActions& actions);
