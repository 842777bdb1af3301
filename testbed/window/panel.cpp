// The tuning window's panel: its widgets in Dear ImGui, each change made
// to the window's values, which the next game frame sends.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "testbed_game.h"
#include "tuningwindow.h"
#include "vardsnow/snow.h"

namespace {

// Compares bits, not values: 0 and -0 differ, and a NaN equals the same NaN.
bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// A slider's display: as many decimals as its range needs.
const char* FormatFor(float lo, float hi) { return hi - lo > 100.0f ? "%.1f" : hi - lo > 10.0f ? "%.2f" : "%.3f"; }

}  // namespace

// Takes the rectangle of the last item given to ImGui, so the call must follow its widget before
// another item is drawn. A name used twice in a pass keeps the later rectangle.
void TuningWindow::Remember(const std::string& name) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    rects_[name] = {a.x, a.y, b.x, b.y};
}

// Answers from the latest BuildPanel pass. False, with the outputs untouched, means that no such
// widget was drawn then, as with "Restart" while the game runs.
bool TuningWindow::WidgetRect(const std::string& name, float& x0, float& y0, float& x1, float& y1) const {
    const auto it = rects_.find(name);
    if (it == rects_.end()) return false;
    x0 = it->second[0];
    y0 = it->second[1];
    x1 = it->second[2];
    y1 = it->second[3];
    return true;
}

// Must run between ImGui::NewFrame and ImGui::Render. Frame calls it after the pass's game frame,
// so a change made here waits for the next one. Clearing the rectangles first keeps WidgetRect
// from finding widgets that are gone.
void TuningWindow::BuildPanel() {
    rects_.clear();
    const ImGuiIO& io = ImGui::GetIO();
    // The panel starts where the game picture ends: a preview 960 wide puts it at x = 960.
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(options_.preview.width), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kPanelWidth), io.DisplaySize.y));
    ImGui::Begin("VardSnow", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("frame %lld  %s  %.1f frames/s%s", static_cast<long long>(last_.figures.frame),
                paused_ ? "paused" : "running", fps_, Unsaved() ? "  (unsaved)" : "");
    // The label follows the state but the remembered name does not, so the button is found as
    // "Pause" in both states.
    if (ImGui::Button(paused_ ? "Run" : "Pause")) paused_ = !paused_;
    Remember("Pause");
    ImGui::SameLine();
    if (ImGui::Button("Step")) {
        // Frame runs one game frame for step_ and clears it, so the run stays paused afterwards.
        paused_ = true;
        step_ = true;
    }
    Remember("Step");
    ImGui::SameLine();
    if (ImGui::Button(free_ ? "Back to path" : "On the path")) free_ = false;
    Remember("Path");
    ImGui::SameLine();
    // Save and SavePicture leave their result in message_, which is drawn further down in this
    // same pass while the game runs.
    if (ImGui::Button("Save")) Save();
    Remember("Save");
    ImGui::SameLine();
    if (ImGui::Button("Save picture")) SavePicture();
    Remember("Save picture");
    if (!game_.Running()) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 110, 90, 255));
        ImGui::TextWrapped("%s", game_.EndText().c_str());
        ImGui::PopStyleColor();
        // StartGame hands the new process the present values and the settings-screen choices kept
        // in choices_, and starts the path again from frame 0.
        if (ImGui::Button("Restart with these knobs")) StartGame();
        Remember("Restart");
    } else {
        // One line, always there: the widgets below stay where they are
        // when a message comes.
        ImGui::TextUnformatted(message_.empty() ? " " : message_.c_str());
        if (!message_.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", message_.c_str());
    }
    PanelFigures();
    PanelLook();
    PanelScreen();
    PanelGame();
    PanelClosePrompt();
    ImGui::End();
}

void TuningWindow::PanelLook() {
    ImGui::Separator();
    ImGui::Text("Look preset");
    for (int p = 0; p < kVardSnowLookPresetCount; ++p) {
        ImGui::SameLine();
        // A click on the preset already chosen counts too: it puts every knob back to the preset's
        // value.
        if (ImGui::RadioButton(kVardSnowLookPresets[p].name, values_.preset == p)) {
            values_.preset = p;
            SetLook(*kVardSnowLookPresets[p].look);
        }
        Remember(kVardSnowLookPresets[p].name);
    }
    // Taken after the buttons, so that the marks below compare with a preset chosen in this very
    // pass.
    const VardSnowLook& preset = *kVardSnowLookPresets[values_.preset].look;
    // One slider per row of the knob table: a new knob needs no edit here.
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const VardSnowLookKnob& row = kVardSnowLookKnobs[k];
        const float was = VardSnowLookGet(values_.look, k);
        float v = was;
        // The sliders share one hidden label, "##knob"; the row number on the ID stack is what
        // keeps them apart.
        ImGui::PushID(k);
        ImGui::SetNextItemWidth(170.0f);
        ImGui::SliderFloat("##knob", &v, row.lo, row.hi, FormatFor(row.lo, row.hi));
        Remember(row.key);
        ImGui::SameLine();
        // WriteTunerText makes the same bitwise test, so the marked knobs are the ones a save
        // writes out beside the preset.
        const bool differs = !SameBits(was, VardSnowLookGet(preset, k));
        // The mark: this knob is not the preset's.
        ImGui::TextColored(differs ? ImVec4(1.0f, 0.75f, 0.3f, 1.0f) : ImVec4(0.8f, 0.8f, 0.8f, 1.0f), "%s%s",
                           differs ? "* " : "", row.key);
        // A second name for the same label, there only while the mark is shown, so WidgetRect can
        // tell whether a knob differs.
        if (differs) Remember(std::string("differs:") + row.key);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s, %g to %g%s", row.unit, static_cast<double>(row.lo),
                                                      static_cast<double>(row.hi), row.zeroAllowed ? " (or 0: 1)" : "");
        ImGui::SameLine();
        ImGui::TextDisabled("%s", row.unit);
        ImGui::PopID();
        // Typed values too (Ctrl+click) stay within the row's range.
        v = ClampKnob(k, v);
        // Only a real change goes to SetLook, which marks the look as unsent so that the next
        // frame request carries it.
        if (!SameBits(v, was)) {
            VardSnowLook look = values_.look;
            VardSnowLookSet(look, k, v);
            SetLook(look);
        }
    }
}

void TuningWindow::PanelScreen() {
    ImGui::Separator();
    ImGui::Text("Settings screen");
    // The choice shown is the one the game last reported: after a click the mark moves only when a
    // reply brings the new value.
    for (const ScreenEntry& e : last_.screen) {
        ImGui::TextUnformatted(e.title.c_str());
        for (int v = e.minimum; v <= e.maximum; ++v) {
            // Labels are counted from the entry's minimum: with a minimum of 2, value 3 takes
            // labels[1], or the text "3" when there is no such label.
            const size_t at = static_cast<size_t>(v - e.minimum);
            const std::string label = at < e.labels.size() ? e.labels[at] : std::to_string(v);
            const std::string name = e.title + "=" + label;
            ImGui::SameLine();
            ImGui::PushID(name.c_str());
            // The entry's own callback runs in the game process, as a tap's
            // would: the next frame takes the choice.
            if (ImGui::RadioButton(label.c_str(), e.value == v) && e.value != v && game_.Running()) {
                // One choice can wait at a time, and a second before the next game frame replaces
                // it. choices_ keeps them all in order, for StartGame to repeat after a restart.
                pendingTitle_ = e.title;
                pendingValue_ = v;
                choices_.emplace_back(e.title, v);
                // Without a step, a paused run would neither send the choice nor show its effect.
                if (paused_) step_ = true;
            }
            Remember(name);
            ImGui::PopID();
        }
    }
}

void TuningWindow::PanelGame() {
    ImGui::Separator();
    ImGui::Text("Game");
    const float oldStep = timeStep_;
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderFloat("weather", &weather_, 0.0f, 1.0f, "%.2f");
    Remember("weather");
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderFloat("time step", &timeStep_, 0.0f, 10.0f, "%.2f");
    Remember("time step");
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderFloat("under water", &underWater_, 0.0f, 1.0f, "%.2f");
    Remember("under water");
    // The preview's ranges, typed values included.
    weather_ = std::isfinite(weather_) ? std::clamp(weather_, 0.0f, 1.0f) : 0.0f;
    timeStep_ = std::isfinite(timeStep_) ? std::clamp(timeStep_, 0.0f, 10.0f) : 1.0f;
    underWater_ = std::isfinite(underWater_) ? std::clamp(underWater_, 0.0f, 1.0f) : 0.0f;
    // RunGameFrame places a frame at pathBase_ plus the frames since pathFrom_ times the step.
    // After 100 frames at step 1, a change to 2 sets both to 100, so the next two frames stand at
    // 100 and 102; without this the path would jump to 200.
    if (!SameBits(oldStep, timeStep_)) {
        // The path goes on from where it is, at the new pace.
        pathBase_ += static_cast<double>(static_cast<float>(frames_ - pathFrom_) * oldStep);
        pathFrom_ = frames_;
    }
    ImGui::Checkbox("no-rain zone (under cover)", &noRain_);
    Remember("no-rain");
    // A negative value means that no batch size was asked for, so the slider shows the one the
    // game reports.
    int batch = values_.flakesPerBatch >= 0 ? values_.flakesPerBatch : last_.figures.perBatch;
    ImGui::SetNextItemWidth(170.0f);
    // Stored only when the slider is moved: merely showing the game's figure must not count as an
    // unsaved change or be sent as a request.
    if (ImGui::SliderInt("flakes per batch", &batch, 0, kMaxFlakesPerBatch)) {
        values_.flakesPerBatch = std::clamp(batch, 0, static_cast<int>(kMaxFlakesPerBatch));
        batchAsked_ = true;
    }
    Remember("flakes per batch");
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderInt("engine vertex limit", &vertexLimit_, 0, static_cast<int>(kTestbedMaxTransformVertices), "%d");
    Remember("engine vertex limit");
    vertexLimit_ = std::clamp(vertexLimit_, 0, static_cast<int>(kTestbedMaxTransformVertices));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("0: the stand-in's own, %u", kTestbedMaxTransformVertices);
}

void TuningWindow::PanelFigures() {
    const FrameFigures& f = last_.figures;
    ImGui::Separator();
    ImGui::Text("Last frame");
    ImGui::Text("flakes seen %lld (lit a pixel %lld)", static_cast<long long>(f.seen), static_cast<long long>(f.lit));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("seen: the brightest pixel 16 levels or more above the picture without snow");
    ImGui::Text("flakes sent %lld, moved %lld", static_cast<long long>(f.sent), static_cast<long long>(f.moved));
    ImGui::Text("game calls %lld transforms, %lld draws, %lld ends", static_cast<long long>(f.transforms),
                static_cast<long long>(f.draws), static_cast<long long>(f.ends));
    ImGui::Text("transforms refused %lld", static_cast<long long>(f.refused));
    // A look that needs vertices turns a batch below 1 into the largest one, shown with "(look)";
    // for other looks a 0 is shown as 0.
    const int32_t inForce = f.perBatch < 1 && f.lookNeedsVertices ? kMaxFlakesPerBatch : f.perBatch;
    ImGui::Text("batch in force %d%s; engine took %lld", inForce, f.perBatch < 1 && f.lookNeedsVertices ? " (look)" : "",
                static_cast<long long>(f.largestTransform / 6));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("flakes per batch; the engine's largest transform, in flakes");
    // The panel's time is measured after it is drawn, so this figure is from the pass before.
    ImGui::Text("%.1f frames/s; panel %.2f ms", fps_, panelMs_);
    // PlotLines reads one contiguous array, so the times are copied out, oldest first;
    // RunGameFrame keeps no more than 240.
    std::vector<float> times(hookTimes_.begin(), hookTimes_.end());
    char overlay[64];
    snprintf(overlay, sizeof overlay, "plug-in %.1f us", f.hookMicros);
    // The scale starts at 0, and FLT_MAX leaves its top to ImGui, which fits it to the data.
    ImGui::PlotLines("##hook", times.data(), static_cast<int>(times.size()), 0, overlay, 0.0f, FLT_MAX,
                     ImVec2(static_cast<float>(kPanelWidth) - 20.0f, 60.0f));
}

void TuningWindow::PanelClosePrompt() {
    // asking_ is the truth and the popup follows it. AskToClose only sets the flag; the popup is
    // opened here, inside the panel's window, because its ID belongs to that window.
    if (asking_ && !ImGui::IsPopupOpen("Unsaved changes")) ImGui::OpenPopup("Unsaved changes");
    if (!asking_ && ImGui::IsPopupOpen("Unsaved changes")) {
        // Answered by a key: the popup goes too.
        if (ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            // A popup can be closed only between its own Begin and End, hence the short pass
            // through it.
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("The look or the batch size differs from %s.", options_.tunerIni.c_str());
    ImGui::TextDisabled("S: save and close, D: discard, Esc: stay");
    if (ImGui::Button("Save and close")) {
        // A failed save does not close the window: the prompt goes, and message_ says why.
        if (Save()) closing_ = true;
        asking_ = false;
        ImGui::CloseCurrentPopup();
    }
    Remember("Save and close");
    ImGui::SameLine();
    if (ImGui::Button("Discard")) {
        closing_ = true;
        asking_ = false;
        ImGui::CloseCurrentPopup();
    }
    Remember("Discard");
    ImGui::SameLine();
    if (ImGui::Button("Stay")) {
        asking_ = false;
        ImGui::CloseCurrentPopup();
    }
    Remember("Stay");
    ImGui::EndPopup();
}
