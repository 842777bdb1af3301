// The tuning window: the stand-in game with the real plug-in, live, in an
// area of its own at 1:1 (left), and a Dear ImGui panel beside it (right)
// with every look knob, the presets, the settings screen, the game's items
// and the figures of each frame. The game runs in a child process
// (gamelink.h); this process draws, takes input, and alone writes the tuner's
// file and the pictures.
//
//   TuningWindow w;
//   if (!w.Open(options, error)) ...     SDL's video must be initialised
//   while (w.Frame()) {}                 one pass: input, a game frame, the panel
//
// Keys, where the panel does not take them: Space pauses, N (or Right) runs
// one frame, F frees the camera and Home puts it back on the game's path;
// with a free camera, dragging in the game view looks and W A S D move.
// Ctrl+S saves the tuner's file, Ctrl+P the picture, Ctrl+Q closes.
// Closing with unsaved changes asks whether to save, discard or stay (S,
// D or Escape answer too).
#pragma once

#include <cstdint>
#include <SDL_events.h>

#include <deque>
#include <string>
#include <vector>

#include "gamelink.h"
#include "options.h"
#include "panel.h"
#include "tunerini.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct WindowOptions {
    PreviewOptions preview;   // as the preview takes them; --png names "Save picture"'s file
    std::string tunerIni = "VardSnowTuner.ini";  // --tuner-ini: read at start, written by Save
    bool framesGiven = false; // --frames N: run N frames, then pause
    std::string stateDir;     // the absolute state folder (the preview's own or --state-dir)
};

class TuningWindow {
public:
    static constexpr int kPanelWidth = 400;
    static constexpr int kPanelHeight = 800;  // every widget without scrolling; the window is at least this tall

    TuningWindow() = default;
    TuningWindow(const TuningWindow&) = delete;
    TuningWindow& operator=(const TuningWindow&) = delete;
    ~TuningWindow() { Close(); }

    // Reads the tuner's file, opens the window and starts the game process.
    // False, with `error`, when the window cannot be made or the tuner's
    // file cannot be read; a game process that ends is said in the window.
    bool Open(const WindowOptions& options, std::string& error);
    // One pass. False once the window is to close (closed with nothing
    // unsaved, or after the user's answer).
    bool Frame();
    void Close();

    // Saves the tuner's file; false, with the reason in Message().
    bool Save();
    // Writes the last frame's pixels to --png's file; false, said in Message().
    bool SavePicture();
    // The whole window's pixels as drawn last (red in bits 0-7), for tests.
    std::vector<uint32_t> WindowPixels(int& width, int& height) const;

    // What the window and its game process hold now.
    const FrameReply& LastFrame() const { return last_; }
    const TunerValues& Values() const { return values_; }
    bool Unsaved() const;
    bool Paused() const { return paused_; }
    bool GameRunning() const { return game_.Running(); }
    const std::string& GameEnd() const { return game_.EndText(); }
    const std::string& Message() const { return message_; }
    bool AskingToClose() const { return asking_; }
    double PanelMilliseconds() const { return panelMs_; }  // the last pass's panel: built and drawn
    int GameWidth() const { return options_.preview.width; }
    // Where the panel drew a widget in the last pass, by its name: a knob's
    // key ("WindX"), its mark "differs:WindX" (drawn only when the knob
    // is not the preset's), a preset's name, "Title=Value" of a settings choice,
    // or a button's label. False when it drew none by that name.
    bool WidgetRect(const std::string& name, float& x0, float& y0, float& x1, float& y1) const;

private:
    void TakeEvent(const SDL_Event& e);
    void TakeKeys();
    void AskToClose();  // closes, or asks first when something is unsaved
    bool StartGame();
    void RunGameFrame();
    void ShowPanel();  // lends the panel what it shows and changes, and does what it asks
    void SetLook(const VardSnowLook& look);
    void Choose(const std::string& title, int value);  // on the settings screen
    void KeepPathPlace(float oldStep);  // the time step is no longer `oldStep`

    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* view_ = nullptr;
    SDL_Texture* font_ = nullptr;
    bool imgui_ = false;
    GameLink game_;
    FrameReply last_;

    TunerValues values_, saved_;  // the window's and the file's as last read or saved
    bool lookSent_ = true;        // the game process has values_.look in force
    bool batchAsked_ = false;     // the user set the batch size in the panel
    std::vector<std::pair<std::string, int>> choices_;  // settings chosen, for a restart
    std::string pendingTitle_;
    int pendingValue_ = 0;

    float weather_ = 0.5f, timeStep_ = 1.0f, underWater_ = 0.0f;
    bool noRain_ = false;
    int vertexLimit_ = 0;
    bool paused_ = false, step_ = false;
    int64_t frames_ = 0;          // frames of this game process
    double pathBase_ = 0.0;       // the path's time where the time step last changed
    int64_t pathFrom_ = 0;        // and the frame from which it counts
    float pathT_ = 0.0f;
    bool free_ = false;
    float eye_[3] = {0, 0, 0}, yaw_ = 0.0f, pitch_ = 0.0f;

    // Input as the events gave it: the panel takes the pointer and the
    // modifiers from here, so events pushed into SDL's queue drive it as a
    // window system's do.
    float mouseX_ = -1.0f, mouseY_ = -1.0f;
    bool buttons_[3] = {}, pressed_[3] = {};  // held; went down since the last pass
    bool ctrl_ = false, shift_ = false;
    bool keys_[6] = {};  // W A S D and the two look keys held
    bool dragging_ = false;
    std::deque<SDL_Event> pending_;  // taken from SDL's queue, for the passes to come

    bool asking_ = false, closing_ = false;
    std::string title_;  // the window's title as last set
    std::string message_;
    std::deque<float> hookTimes_;
    double fps_ = 0.0, panelMs_ = 0.0;
    uint64_t lastTick_ = 0;
    PanelRects rects_;
};
