// The window's line to its game process. The window never loads a module:
// the plug-in, the modules and the stand-in game run in a child process,
// started as the preview starts its own (run.h: the same loading, the same
// choices), which then runs one frame per request and answers with the
// frame's pixels and figures.
//
//   GameLink game;
//   if (!game.Start(options, error)) ...          options as the preview takes them
//   FrameRequest r = ...;  game.RunFrame(r, reply) one frame; false when the process ended
//   game.EndText()                                 how it ended, for the window to say
//
// Both ends speak in records of fixed layout (the same program on both
// sides of a fork), the pixels after the reply's header. The window's end
// reads with a deadline, so a game process that hangs is ended, not waited
// for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "report.h"
#include "vardsnow/look.h"

// A settings-screen entry as the player sees it.
struct ScreenEntry {
    std::string title;
    int value = 0, minimum = 0, maximum = 0;
    std::vector<std::string> labels;  // display text of each value from minimum on
};

// What the window asks of one frame.
struct FrameRequest {
    VardSnowLook look{};          // the look to put in force before the frame (only when lookChanged)
    bool lookChanged = false;
    float weather = 0.5f, timeStep = 1.0f, underWater = 0.0f;  // the game's items, set before the frame
    bool noRain = false;
    int32_t flakesPerBatch = -1;  // written into SnowFlakesPerBatch when >= 0
    int32_t vertexLimit = 0;      // the engine's vertex limit; 0: the stand-in's own
    bool onPath = true;           // the camera on the game's path at pathT, or looking from eye to target
    float pathT = 0.0f;
    float eye[3] = {0, 0, 0}, target[3] = {0, 0, 1};
    char chooseTitle[64] = {};    // a settings-screen choice before the frame; "" for none
    int32_t chooseValue = 0;
};

// What one frame gave.
struct FrameFigures {
    int64_t frame = 0;            // frames run by this game process, this one included
    int64_t seen = 0;             // flakes whose brightest pixel is 16 levels or more above the picture without snow
    int64_t lit = 0;              // flakes that changed at least one pixel
    int64_t sent = 0, moved = 0;  // flakes the game received; store records that changed
    int64_t transforms = 0, draws = 0, ends = 0, refused = 0;
    int64_t largestTransform = 0; // vertices of the largest transform the engine took
    int32_t perBatch = 0;         // SnowFlakesPerBatch as the frame found it
    bool lookNeedsVertices = false;
    double hookMicros = 0.0;      // the plug-in's RenderRainStreaks hook, the game's calls included
    VardSnowLook look{};          // the look in force after the frame, as the plug-in gives it back
    bool hasLook = false;         // the plug-in has VardSnowGetLook
    float camera[3] = {0, 0, 0}, view[3] = {0, 1, 0};  // the camera's position and viewing direction
};

struct FrameReply {
    FrameFigures figures;
    std::vector<ScreenEntry> screen;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // rows from the top, red in bits 0-7
};

class GameLink {
public:
    GameLink() = default;
    GameLink(const GameLink&) = delete;
    GameLink& operator=(const GameLink&) = delete;
    ~GameLink() { Stop(); }

    // Starts the game process: loads as the preview does and applies the
    // options' choices, look and batch size. False, with `error`, when it
    // could not start or ended while loading (EndText() then says how).
    bool Start(const PreviewOptions& options, std::string& error);
    // One frame. False when the game process has ended (EndText() says how)
    // or did not answer within the deadline (it is ended then).
    bool RunFrame(const FrameRequest& request, FrameReply& reply);
    // Ends the game process, if running, and what it left running.
    void Stop();

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Every file the game process had mapped once it had loaded.
    const std::vector<MappedFile>& Mapped() const { return mapped_; }
    // How the game process ended: "" while it runs.
    const std::string& EndText() const { return endText_; }

private:
    void Ended(const char* when);

    pid_t pid_ = -1;
    int toGame_ = -1, fromGame_ = -1;
    int64_t frames_ = 0;
    std::vector<MappedFile> mapped_;
    std::string endText_;
};

// The game process's side: loads, then serves frames until the window's
// end of the request pipe closes. Its exit status.
int ServeFrames(const PreviewOptions& options, int requests, int replies);
