// Drives a TuningWindow in this process with input events pushed into
// SDL's queue (under SDL's dummy video driver), as a window system would
// deliver them, one pass of the window between steps.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tuningwindow.h"

class WindowDriver {
public:
    explicit WindowDriver(TuningWindow& w) : w_(w) {}

    bool Pass(int passes = 1) {
        bool open = true;
        for (int k = 0; k < passes && open; ++k) open = w_.Frame();
        return open;
    }
    // Passes until the window is paused at `frame` (at most `limit` passes).
    bool RunTo(int64_t frame, int limit = 400) {
        for (int k = 0; k < limit; ++k) {
            if (w_.Paused() && w_.LastFrame().figures.frame >= frame) return true;
            if (!w_.GameRunning() || !w_.Frame()) return false;
        }
        return false;
    }
    bool Centre(const std::string& widget, float& x, float& y, float along = 0.5f) const {
        float x0, y0, x1, y1;
        if (!w_.WidgetRect(widget, x0, y0, x1, y1)) return false;
        x = x0 + (x1 - x0) * along;
        y = (y0 + y1) * 0.5f;
        return true;
    }
    void Motion(float x, float y, bool held) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<int>(x);
        e.motion.y = static_cast<int>(y);
        e.motion.state = held ? SDL_BUTTON_LMASK : 0;
        SDL_PushEvent(&e);
    }
    void Button(float x, float y, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<int>(x);
        e.button.y = static_cast<int>(y);
        SDL_PushEvent(&e);
    }
    // Down, a pass, up, a pass: a click on `widget` at `along` its width;
    // then a pass, in which the game frame takes what the click changed.
    bool Click(const std::string& widget, float along = 0.5f) {
        float x, y;
        if (!Centre(widget, x, y, along)) return false;
        Motion(x, y, false);
        Button(x, y, true);
        Pass();
        Button(x, y, false);
        Pass(2);
        return true;
    }
    // Down at `from`, moves in steps to `to` (fractions of the width), up.
    bool Drag(const std::string& widget, float from, float to) {
        float x0, y, x1;
        if (!Centre(widget, x0, y, from) || !Centre(widget, x1, y, to)) return false;
        Motion(x0, y, false);
        Button(x0, y, true);
        Pass();
        for (int k = 1; k <= 4; ++k) {
            Motion(x0 + (x1 - x0) * static_cast<float>(k) / 4.0f, y, true);
            Pass();
        }
        Button(x1, y, false);
        Pass();
        return true;
    }
    void Key(SDL_Keycode key, SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void Text(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }
    void Quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }

private:
    TuningWindow& w_;
};

// SDL's video under the dummy driver, once for the test program.
class DummyVideo : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};
