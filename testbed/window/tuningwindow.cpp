#include "tuningwindow.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "imguidraw.h"
#include "outputfile.h"
#include "outputs.h"
#include "pictureformats.h"

namespace {

constexpr size_t kPlotFrames = 240;  // the hook-time plot's width in frames

bool ReadFile(const std::string& path, std::string& text, bool& exists) {
    struct stat st {};
    exists = stat(path.c_str(), &st) == 0;
    if (!exists) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

// Whether the tuner's file would be the host's own copy: in the state
// folder, or the folder itself.
bool InStateFolder(const std::string& place, const std::string& stateDir) {
    if (stateDir.empty()) return false;
    struct stat a {}, b {};
    if (place == stateDir || FolderOf(place) == stateDir) return true;
    return stat(FolderOf(place).c_str(), &a) == 0 && stat(stateDir.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Writes `bytes` to `name` by the preview's rules for outputs: an unnamed
// file put in place whole, never a file the game process maps or one in
// the state folder.
bool WriteOutput(const std::string& name, const std::string& bytes, const std::vector<MappedFile>& mapped,
                 const std::string& stateDir, std::string& error) {
    std::string place;
    if (!ResolveOutputPlace(name, place, error)) return false;
    if (InStateFolder(place, stateDir)) {
        error = name + " is in the state folder, where the host keeps its files; the window never writes there";
        return false;
    }
    std::vector<MappedFile> own;
    AddMappedFiles(own);
    const std::vector<Output> outputs{Output{nullptr, name, place}};
    if (!OutputsAreNotMapped(outputs, mapped, error) || !OutputsAreNotMapped(outputs, own, error)) return false;
    OutputFile file;
    if (!file.Open(place, name) || !file.Write(bytes) || !file.Complete()) {
        error = file.Error();
        return false;
    }
    const std::vector<OutputFile*> files{&file};
    if (!PutAllInPlace(files, error)) return false;
    KeepAll(files);
    return true;
}

bool SameLook(const VardSnowLook& a, const VardSnowLook& b) { return memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool TuningWindow::Open(const WindowOptions& options, std::string& error) {
    Close();
    // A window opened again starts afresh, as a new one.
    values_ = TunerValues{};
    last_ = FrameReply{};
    choices_.clear();
    pendingTitle_.clear();
    hookTimes_.clear();
    rects_.clear();
    pending_.clear();
    message_.clear();
    batchAsked_ = paused_ = step_ = free_ = dragging_ = false;
    asking_ = closing_ = false;
    title_.clear();
    fps_ = 0.0;
    lastTick_ = 0;
    options_ = options;
    const PreviewOptions& o = options_.preview;
    // Where the user last left off, then what the command line asks over it.
    std::string place, text;
    bool exists = false;
    if (!ResolveOutputPlace(options_.tunerIni, place, error)) return false;
    if (InStateFolder(place, options_.stateDir)) {
        error = "--tuner-ini " + options_.tunerIni + " is in the state folder, where the host keeps its own copy";
        return false;
    }
    std::string png, ignored;
    if (ResolveOutputPlace(o.png, png, ignored) && png == place) {
        error = "--tuner-ini " + options_.tunerIni + " and --png " + o.png + " name the same file";
        return false;
    }
    if (!ReadFile(place, text, exists)) {
        error = "--tuner-ini " + options_.tunerIni + " cannot be read: " + strerror(errno);
        return false;
    }
    ReadTunerText(text, values_);
    saved_ = values_;
    for (int k = 0; k < 3; ++k) {
        if (o.lookPreset == kVardSnowLookPresets[k].name) {
            values_.preset = k;
            values_.look = *kVardSnowLookPresets[k].look;
        }
    }
    for (const auto& [k, v] : o.look) VardSnowLookSet(values_.look, k, v);
    if (o.flakesPerBatch >= 0) values_.flakesPerBatch = static_cast<int32_t>(o.flakesPerBatch);
    weather_ = o.weather;
    timeStep_ = o.timeStep;
    underWater_ = o.underWater;
    noRain_ = o.noRain;
    vertexLimit_ = static_cast<int>(o.engineVertexLimit);

    // No OpenGL anywhere: on Linux SDL would otherwise open a GL context to
    // judge whether to present the window's pixels through it. (The
    // renderer is chosen by its flag below, not by SDL_HINT_RENDER_DRIVER:
    // a driver named by hint turns SDL's batching off, and the panel's
    // draws then cost ten times as much.)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const int width = o.width + kPanelWidth, height = std::max(o.height, kPanelHeight);
    window_ = SDL_CreateWindow("VardSnow tuning", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    // Software: no OpenGL anywhere, and the pixels can be read back.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ != nullptr) {
        view_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, o.width, o.height);
    }
    if (renderer_ == nullptr || view_ == nullptr) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        Close();
        return false;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imgui_ = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window writes the tuner's file and pictures, nothing else
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(window_);
    font_ = CreateImGuiFontTexture(renderer_);
    if (font_ == nullptr) {
        error = std::string("cannot make the panel's font: ") + SDL_GetError();
        Close();
        return false;
    }
    StartGame();
    return true;
}

void TuningWindow::Close() {
    game_.Stop();
    if (imgui_) {
        DestroyImGuiFontTexture(font_);
        font_ = nullptr;
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        imgui_ = false;
    }
    if (view_ != nullptr) SDL_DestroyTexture(view_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    view_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

bool TuningWindow::StartGame() {
    PreviewOptions o = options_.preview;
    o.weather = weather_;
    o.timeStep = timeStep_;
    o.underWater = underWater_;
    o.noRain = noRain_;
    o.engineVertexLimit = vertexLimit_;
    for (const auto& [title, value] : choices_) {
        std::string label = std::to_string(value);
        for (const ScreenEntry& e : last_.screen) {
            if (e.title == title && value >= e.minimum && value - e.minimum < static_cast<int>(e.labels.size())) {
                label = e.labels[static_cast<size_t>(value - e.minimum)];
            }
        }
        o.choices.emplace_back(title, label);
    }
    // The look as the window holds it, knob by knob over none: the same
    // record the preview's --look-preset and --look make.
    o.lookPreset.clear();
    o.look.clear();
    if (!SameLook(values_.look, kVardSnowLookNone) || !options_.preview.lookPreset.empty() || !options_.preview.look.empty()) {
        for (int k = 0; k < kVardSnowLookKnobCount; ++k) o.look.emplace_back(k, VardSnowLookGet(values_.look, k));
    }
    o.flakesPerBatch = values_.flakesPerBatch;
    frames_ = 0;
    pathBase_ = 0.0;
    pathFrom_ = 0;
    lookSent_ = true;
    std::string error;
    if (!game_.Start(o, error)) {
        message_ = error;
        return false;
    }
    message_.clear();
    if (!paused_ || options_.framesGiven) step_ = true;  // a first picture
    return true;
}

void TuningWindow::SetLook(const VardSnowLook& look) {
    if (SameLook(look, values_.look)) return;
    values_.look = look;
    lookSent_ = false;
}

// The next frame makes the choice in the game process, and a restart makes
// it again.
void TuningWindow::Choose(const std::string& title, int value) {
    pendingTitle_ = title;
    pendingValue_ = value;
    choices_.emplace_back(title, value);
    if (paused_) step_ = true;
}

// The path goes on from where it is, at the new pace.
void TuningWindow::KeepPathPlace(float oldStep) {
    pathBase_ += static_cast<double>(static_cast<float>(frames_ - pathFrom_) * oldStep);
    pathFrom_ = frames_;
}

bool TuningWindow::Unsaved() const {
    return values_.preset != saved_.preset || !SameLook(values_.look, saved_.look) ||
           values_.flakesPerBatch != saved_.flakesPerBatch;
}

void TuningWindow::RunGameFrame() {
    FrameRequest r;
    r.look = values_.look;
    r.lookChanged = !lookSent_;
    r.weather = weather_;
    r.timeStep = timeStep_;
    r.underWater = underWater_;
    r.noRain = noRain_;
    r.flakesPerBatch = batchAsked_ ? values_.flakesPerBatch : -1;
    r.vertexLimit = vertexLimit_;
    // Frame k of the path is at k time steps, as the preview walks it.
    pathT_ = static_cast<float>(pathBase_ + static_cast<double>(static_cast<float>(frames_ - pathFrom_) * timeStep_));
    r.onPath = !free_;
    r.pathT = pathT_;
    const float dir[3] = {std::cos(pitch_) * std::cos(yaw_), std::cos(pitch_) * std::sin(yaw_), std::sin(pitch_)};
    for (int i = 0; i < 3; ++i) {
        r.eye[i] = eye_[i];
        r.target[i] = eye_[i] + dir[i];
    }
    if (!pendingTitle_.empty()) {
        snprintf(r.chooseTitle, sizeof r.chooseTitle, "%s", pendingTitle_.c_str());
        r.chooseValue = pendingValue_;
        pendingTitle_.clear();
    }
    FrameReply reply;
    if (!game_.RunFrame(r, reply)) {
        message_ = game_.EndText();
        return;
    }
    last_ = std::move(reply);
    lookSent_ = true;
    ++frames_;
    hookTimes_.push_back(static_cast<float>(last_.figures.hookMicros));
    while (hookTimes_.size() > kPlotFrames) hookTimes_.pop_front();
    if (last_.width == options_.preview.width && last_.height == options_.preview.height) {
        SDL_UpdateTexture(view_, nullptr, last_.pixels.data(), last_.width * 4);
    }
    if (options_.framesGiven && frames_ == options_.preview.frames) paused_ = true;
}

// At once, so that a key typed before the prompt is drawn answers it.
void TuningWindow::AskToClose() {
    if (asking_) return;
    if (Unsaved()) {
        asking_ = true;
    } else {
        closing_ = true;
    }
}

void TuningWindow::TakeEvent(const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    const PreviewOptions& o = options_.preview;
    switch (e.type) {
        case SDL_QUIT:
            AskToClose();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) AskToClose();
            break;
        case SDL_MOUSEMOTION:
            if (dragging_) {
                yaw_ -= static_cast<float>(e.motion.x - mouseX_) * 0.005f;
                pitch_ = std::clamp(pitch_ - static_cast<float>(e.motion.y - mouseY_) * 0.005f, -1.4f, 1.4f);
            }
            mouseX_ = static_cast<float>(e.motion.x);
            mouseY_ = static_cast<float>(e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            mouseX_ = static_cast<float>(e.button.x);
            mouseY_ = static_cast<float>(e.button.y);
            const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            buttons_[b] = down;
            if (down) pressed_[b] = true;
            const bool inView = e.button.x < o.width && e.button.y < o.height;
            if (down && inView && !io.WantCaptureMouse) {
                if (!free_ && last_.figures.frame > 0) {
                    for (int i = 0; i < 3; ++i) eye_[i] = last_.figures.camera[i];
                    const float* v = last_.figures.view;
                    yaw_ = std::atan2(v[1], v[0]);
                    pitch_ = std::atan2(v[2], std::hypot(v[0], v[1]));
                }
                free_ = true;
                dragging_ = true;
            }
            if (!down) dragging_ = false;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            const SDL_Keycode key = e.key.keysym.sym;
            ctrl_ = (e.key.keysym.mod & KMOD_CTRL) != 0;
            shift_ = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            if (key == SDLK_LCTRL || key == SDLK_RCTRL) ctrl_ = down;
            if (key == SDLK_LSHIFT || key == SDLK_RSHIFT) shift_ = down;
            const SDL_Keycode moves[4] = {SDLK_w, SDLK_a, SDLK_s, SDLK_d};
            for (int k = 0; k < 4; ++k) {
                if (key == moves[k]) keys_[k] = down && free_ && !io.WantTextInput;
            }
            if (!down || e.key.repeat != 0) break;
            if (asking_ && !ctrl_) {
                // The close prompt's answers: S saves and closes, D
                // discards, Escape stays.
                if (key == SDLK_s && Save()) closing_ = true;
                if (key == SDLK_d) closing_ = true;
                if (key == SDLK_s || key == SDLK_d || key == SDLK_ESCAPE) asking_ = false;
            } else if (ctrl_ && key == SDLK_q) {
                AskToClose();
            } else if (ctrl_ && key == SDLK_s) {
                Save();
            } else if (ctrl_ && key == SDLK_p) {
                SavePicture();
            } else if (!io.WantTextInput && !ctrl_) {
                if (key == SDLK_SPACE) paused_ = !paused_;
                if (key == SDLK_n || key == SDLK_RIGHT) {
                    paused_ = true;
                    step_ = true;
                }
                if (key == SDLK_f && !free_ && last_.figures.frame > 0) {
                    for (int i = 0; i < 3; ++i) eye_[i] = last_.figures.camera[i];
                    yaw_ = std::atan2(last_.figures.view[1], last_.figures.view[0]);
                    pitch_ = 0.0f;
                    free_ = true;
                }
                if (key == SDLK_HOME) free_ = false;
            }
            break;
        }
        default:
            break;
    }
}

// The free camera walks while W A S D are held, a unit of the world per
// unit of time step.
void TuningWindow::TakeKeys() {
    if (!free_) return;
    const float speed = 0.5f * std::max(timeStep_, 0.1f);
    const float fx = std::cos(yaw_), fy = std::sin(yaw_);
    const float ahead = (keys_[0] ? 1.0f : 0.0f) - (keys_[2] ? 1.0f : 0.0f);
    const float side = (keys_[3] ? 1.0f : 0.0f) - (keys_[1] ? 1.0f : 0.0f);
    eye_[0] += speed * (ahead * fx + side * fy);
    eye_[1] += speed * (ahead * fy - side * fx);
}

bool TuningWindow::Frame() {
    // The panel sees the pointer once a pass. A press ends the pass's
    // events, so it is seen where it was made; a release after a move
    // waits for the next pass, so a drag is seen to its end; a whole drag
    // that came in during one slow pass is not taken as a click where it
    // ended. SDL's queue is emptied each pass (its poll stops at a mark it
    // leaves at the end of what it had), the rest kept here.
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) pending_.push_back(e);
    bool moved = false;
    while (!pending_.empty()) {
        e = pending_.front();
        if (e.type == SDL_MOUSEBUTTONUP && moved) break;
        pending_.pop_front();
        TakeEvent(e);
        moved = moved || e.type == SDL_MOUSEMOTION;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) break;
    }
    if (closing_) return false;
    TakeKeys();
    if (game_.Running() && (!paused_ || step_)) {
        step_ = false;
        RunGameFrame();
    }

    SDL_SetRenderDrawColor(renderer_, 24, 24, 28, 255);
    SDL_RenderClear(renderer_);
    const PreviewOptions& o = options_.preview;
    if (last_.figures.frame > 0) {
        const SDL_Rect area{0, 0, o.width, o.height};
        SDL_RenderCopy(renderer_, view_, nullptr, &area);
    }
    const auto start = std::chrono::steady_clock::now();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The pointer and modifiers as this window's events gave them.
    io.MousePos = ImVec2(mouseX_, mouseY_);
    for (int b = 0; b < 3; ++b) {
        io.MouseDown[b] = buttons_[b] || pressed_[b];
        pressed_[b] = false;
    }
    io.KeyCtrl = ctrl_;
    io.KeyShift = shift_;
    ImGui::NewFrame();
    ShowPanel();
    ImGui::Render();
    DrawImGui(renderer_, ImGui::GetDrawData());
    panelMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    SDL_RenderPresent(renderer_);
    // The title says where a paused run stands, for the window system's
    // list of windows (and a test's xdotool).
    std::string title = "VardSnow tuning";
    if (paused_ && last_.figures.frame > 0) title += ": paused at frame " + std::to_string(last_.figures.frame);
    if (Unsaved()) title += " (unsaved)";
    if (title != title_) {
        SDL_SetWindowTitle(window_, title.c_str());
        title_ = title;
    }

    const uint64_t tick = SDL_GetPerformanceCounter();
    if (lastTick_ != 0) {
        const double seconds = static_cast<double>(tick - lastTick_) / static_cast<double>(SDL_GetPerformanceFrequency());
        fps_ = fps_ == 0.0 ? 1.0 / seconds : 0.9 * fps_ + 0.1 / seconds;
    }
    lastTick_ = tick;
    return !closing_;
}

void TuningWindow::ShowPanel() {
    PanelState state{.last = last_, .game = game_, .message = message_, .hookTimes = hookTimes_, .fps = fps_,
                     .panelMs = panelMs_, .unsaved = Unsaved(), .tunerIni = options_.tunerIni,
                     .left = options_.preview.width, .width = kPanelWidth,
                     .values = values_, .batchAsked = batchAsked_, .paused = paused_, .step = step_, .free = free_,
                     .weather = weather_, .timeStep = timeStep_, .underWater = underWater_, .noRain = noRain_,
                     .vertexLimit = vertexLimit_, .asking = asking_, .closing = closing_, .rects = rects_};
    const PanelActions actions{.save = [this] { return Save(); },
                               .savePicture = [this] { return SavePicture(); },
                               .restart = [this] { return StartGame(); },
                               .setLook = [this](const VardSnowLook& look) { SetLook(look); },
                               .choose = [this](const std::string& title, int value) { Choose(title, value); },
                               .timeStepChanged = [this](float oldStep) { KeepPathPlace(oldStep); }};
    BuildPanel(state, actions);
}

bool TuningWindow::WidgetRect(const std::string& name, float& x0, float& y0, float& x1, float& y1) const {
    const auto it = rects_.find(name);
    if (it == rects_.end()) return false;
    x0 = it->second[0];
    y0 = it->second[1];
    x1 = it->second[2];
    y1 = it->second[3];
    return true;
}

bool TuningWindow::Save() {
    std::string text, error, place;
    bool exists = false;
    if (!ResolveOutputPlace(options_.tunerIni, place, error) || !ReadFile(place, text, exists)) {
        message_ = "not saved: " + (error.empty() ? options_.tunerIni + " cannot be read" : error);
        return false;
    }
    TunerValues v = values_;
    // The batch size in force when the window was not asked for one.
    if (v.flakesPerBatch < 0 && last_.figures.frame > 0) v.flakesPerBatch = last_.figures.perBatch;
    if (!WriteOutput(options_.tunerIni, WriteTunerText(text, v), game_.Mapped(), options_.stateDir, error)) {
        message_ = "not saved: " + error;
        return false;
    }
    values_.flakesPerBatch = v.flakesPerBatch;
    saved_ = values_;
    message_ = "saved " + options_.tunerIni;
    return true;
}

bool TuningWindow::SavePicture() {
    const PreviewOptions& o = options_.preview;
    std::string png, error;
    if (last_.figures.frame == 0 || !EncodePng(last_.pixels.data(), last_.width, last_.height, png)) {
        message_ = "no picture to save yet";
        return false;
    }
    if (!WriteOutput(o.png, png, game_.Mapped(), options_.stateDir, error)) {
        message_ = "picture not saved: " + error;
        return false;
    }
    message_ = "wrote " + o.png + " (frame " + std::to_string(last_.figures.frame) + ")";
    return true;
}

std::vector<uint32_t> TuningWindow::WindowPixels(int& width, int& height) const {
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), width * 4) != 0) pixels.clear();
    return pixels;
}
