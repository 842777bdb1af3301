// The tuning window's panel: its widgets in Dear ImGui, each change made
// to the window's values, which the next game frame sends.
#include "panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "testbed_game.h"
#include "vardsnow/snow.h"

namespace {

// Compares representations, not values: 0.0f and -0.0f count as different, and a NaN equals
// itself, so a value that stays NaN is not reported as a change on every pass.
bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// A slider's display: as many decimals as its range needs.
const char* FormatFor(float lo, float hi) { return hi - lo > 100.0f ? "%.1f" : hi - lo > 10.0f ? "%.2f" : "%.3f"; }

// The last widget's place, under `name`.
void Remember(PanelRects& rects, const std::string& name) {
    // ImGui keeps only the latest item's rectangle, so this has to be called before another widget
    // is submitted. A name used twice in a pass keeps the later place.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    rects[name] = {a.x, a.y, b.x, b.y};
}

void PanelLook(PanelState& s, const PanelActions& actions) {
    ImGui::Separator();
    ImGui::Text("Look preset");
    for (int p = 0; p < kVardSnowLookPresetCount; ++p) {
        ImGui::SameLine();
        // A radio button reports a click even when it is already lit, so clicking the current
        // preset again puts all its knobs back.
        if (ImGui::RadioButton(kVardSnowLookPresets[p].name, s.values.preset == p)) {
            s.values.preset = p;
            actions.setLook(*kVardSnowLookPresets[p].look);
        }
        Remember(s.rects, kVardSnowLookPresets[p].name);
    }
    // Taken after the buttons, so a preset clicked in this pass is already the one the marks below
    // compare with. The index must be within the preset table.
    const VardSnowLook& preset = *kVardSnowLookPresets[s.values.preset].look;
    // One slider per row of the knob table: a new knob needs no edit here.
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const VardSnowLookKnob& row = kVardSnowLookKnobs[k];
        const float was = VardSnowLookGet(s.values.look, k);
        float v = was;
        // Every slider has the same hidden label, "##knob"; the row number on the ID stack is what
        // keeps them separate widgets.
        ImGui::PushID(k);
        ImGui::SetNextItemWidth(170.0f);
        ImGui::SliderFloat("##knob", &v, row.lo, row.hi, FormatFor(row.lo, row.hi));
        Remember(s.rects, row.key);
        ImGui::SameLine();
        // Uses the value from before the slider ran, so the mark follows a drag one pass later.
        const bool differs = !SameBits(was, VardSnowLookGet(preset, k));
        // The mark: this knob is not the preset's.
        ImGui::TextColored(differs ? ImVec4(1.0f, 0.75f, 0.3f, 1.0f) : ImVec4(0.8f, 0.8f, 0.8f, 1.0f), "%s%s",
                           differs ? "* " : "", row.key);
        // The rectangles are emptied each pass, so this extra name is present only while the knob
        // is marked. The last item here is the coloured label, which is also what the tooltip
        // below belongs to.
        if (differs) Remember(s.rects, std::string("differs:") + row.key);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s, %g to %g%s", row.unit, static_cast<double>(row.lo),
                                                      static_cast<double>(row.hi), row.zeroAllowed ? " (or 0: 1)" : "");
        ImGui::SameLine();
        ImGui::TextDisabled("%s", row.unit);
        ImGui::PopID();
        // Typed values too (Ctrl+click) stay within the row's range.
        v = ClampKnob(k, v);
        if (!SameBits(v, was)) {
            // The edit goes into a copy. setLook compares what it is given with the window's own
            // look and ignores an equal one, so a knob changed in place would never be sent to the
            // game.
            VardSnowLook look = s.values.look;
            VardSnowLookSet(look, k, v);
            actions.setLook(look);
        }
    }
}

// Shows the entries of the last reply, so there are none before the first frame. The lit button
// follows the value the game reported: a click shows only once a frame has run and answered.
void PanelScreen(PanelState& s, const PanelActions& actions) {
    ImGui::Separator();
    ImGui::Text("Settings screen");
    for (const ScreenEntry& e : s.last.screen) {
        ImGui::TextUnformatted(e.title.c_str());
        for (int v = e.minimum; v <= e.maximum; ++v) {
            // Labels count from the minimum: with a minimum of 2, value 3 takes labels[1]. A value
            // past the end of the list is shown as its number.
            const size_t at = static_cast<size_t>(v - e.minimum);
            const std::string label = at < e.labels.size() ? e.labels[at] : std::to_string(v);
            const std::string name = e.title + "=" + label;
            ImGui::SameLine();
            // Two entries may share a label such as "On"; the title in the ID keeps their buttons
            // apart.
            ImGui::PushID(name.c_str());
            // The entry's own callback runs in the game process, as a tap's
            // would: the next frame takes the choice.
            if (ImGui::RadioButton(label.c_str(), e.value == v) && e.value != v && s.game.Running()) {
                // The window records each choice and repeats it at a restart, so a click on the
                // value already in force is not passed on.
                actions.choose(e.title, v);
            }
            Remember(s.rects, name);
            ImGui::PopID();
        }
    }
}

void PanelGame(PanelState& s, const PanelActions& actions) {
    ImGui::Separator();
    ImGui::Text("Game");
    const float oldStep = s.timeStep;
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderFloat("weather", &s.weather, 0.0f, 1.0f, "%.2f");
    Remember(s.rects, "weather");
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderFloat("time step", &s.timeStep, 0.0f, 10.0f, "%.2f");
    Remember(s.rects, "time step");
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderFloat("under water", &s.underWater, 0.0f, 1.0f, "%.2f");
    Remember(s.rects, "under water");
    // The preview's ranges, typed values included.
    s.weather = std::isfinite(s.weather) ? std::clamp(s.weather, 0.0f, 1.0f) : 0.0f;
    // std::clamp would let a NaN through, so finiteness is tested first. The fallback here is 1,
    // the request's default pace, where the other two fall back to 0.
    s.timeStep = std::isfinite(s.timeStep) ? std::clamp(s.timeStep, 0.0f, 10.0f) : 1.0f;
    s.underWater = std::isfinite(s.underWater) ? std::clamp(s.underWater, 0.0f, 1.0f) : 0.0f;
    // The window needs the old step to fix the distance already walked. After 100 frames at 1.0, a
    // change to 2.0 continues from 100; multiplying all the frames by the new step would jump to
    // 200.
    if (!SameBits(oldStep, s.timeStep)) actions.timeStepChanged(oldStep);
    ImGui::Checkbox("no-rain zone (under cover)", &s.noRain);
    Remember(s.rects, "no-rain");
    // While no size has been given (-1), the slider shows what the last frame found. It works on a
    // local copy, so showing that number does not count as asking for it.
    int batch = s.values.flakesPerBatch >= 0 ? s.values.flakesPerBatch : s.last.figures.perBatch;
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::SliderInt("flakes per batch", &batch, 0, kMaxFlakesPerBatch)) {
        s.values.flakesPerBatch = std::clamp(batch, 0, static_cast<int>(kMaxFlakesPerBatch));
        // Until this is set, frame requests carry -1 and leave the game's batch size alone.
        s.batchAsked = true;
    }
    Remember(s.rects, "flakes per batch");
    ImGui::SetNextItemWidth(170.0f);
    ImGui::SliderInt("engine vertex limit", &s.vertexLimit, 0, static_cast<int>(kTestbedMaxTransformVertices), "%d");
    Remember(s.rects, "engine vertex limit");
    s.vertexLimit = std::clamp(s.vertexLimit, 0, static_cast<int>(kTestbedMaxTransformVertices));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("0: the stand-in's own, %u", kTestbedMaxTransformVertices);
}

void PanelFigures(const PanelState& s) {
    const FrameFigures& f = s.last.figures;
    ImGui::Separator();
    ImGui::Text("Last frame");
    ImGui::Text("flakes seen %lld (lit a pixel %lld)", static_cast<long long>(f.seen), static_cast<long long>(f.lit));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("seen: the brightest pixel 16 levels or more above the picture without snow");
    ImGui::Text("flakes sent %lld, moved %lld", static_cast<long long>(f.sent), static_cast<long long>(f.moved));
    ImGui::Text("game calls %lld transforms, %lld draws, %lld ends", static_cast<long long>(f.transforms),
                static_cast<long long>(f.draws), static_cast<long long>(f.ends));
    ImGui::Text("transforms refused %lld", static_cast<long long>(f.refused));
    // A size of 1 or more in force while the frame's own setting is below 1 is put down to the
    // look. The engine's largest transform is counted in vertices, six to a flake, so 600 is shown
    // as 100.
    const int32_t inForce = VardSnowFlakesPerBatchInForce(f.perBatch, f.lookNeedsVertices);
    // Below 1 the plug-in draws each flake on its own: a batch of one.
    ImGui::Text("batch in force %d%s; engine took %lld", inForce >= 1 ? inForce : 1,
                inForce < 1 ? " (each flake)" : f.perBatch < 1 ? " (look)" : "", static_cast<long long>(f.largestTransform / 6));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("flakes per batch; the engine's largest transform, in flakes");
    ImGui::Text("%.1f frames/s; panel %.2f ms", s.fps, s.panelMs);
    // PlotLines reads a contiguous array, which a deque is not.
    std::vector<float> times(s.hookTimes.begin(), s.hookTimes.end());
    char overlay[64];
    snprintf(overlay, sizeof overlay, "plug-in %.1f us", f.hookMicros);
    ImGui::PlotLines("##hook", times.data(), static_cast<int>(times.size()), 0, overlay, 0.0f, FLT_MAX,
                     ImVec2(static_cast<float>(s.width) - 20.0f, 60.0f));
}

// `asking` decides and the popup follows it, since keys can change the flag between passes.
// Opening and beginning the popup must happen at the same ID level, or ImGui treats them as two
// different popups.
void PanelClosePrompt(PanelState& s, const PanelActions& actions) {
    if (s.asking && !ImGui::IsPopupOpen("Unsaved changes")) ImGui::OpenPopup("Unsaved changes");
    if (!s.asking && ImGui::IsPopupOpen("Unsaved changes")) {
        // Answered by a key: the popup goes too.
        if (ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            // This call closes the popup being built, so the popup has to be begun once more just
            // to be dismissed.
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("The look or the batch size differs from %s.", s.tunerIni.c_str());
    ImGui::TextDisabled("S: save and close, D: discard, Esc: stay");
    if (ImGui::Button("Save and close")) {
        // When saving fails the prompt still goes away, but the window stays open with the changes
        // unsaved and the reason in its message.
        if (actions.save()) s.closing = true;
        s.asking = false;
        ImGui::CloseCurrentPopup();
    }
    Remember(s.rects, "Save and close");
    ImGui::SameLine();
    if (ImGui::Button("Discard")) {
        s.closing = true;
        s.asking = false;
        ImGui::CloseCurrentPopup();
    }
    Remember(s.rects, "Discard");
    ImGui::SameLine();
    if (ImGui::Button("Stay")) {
        s.asking = false;
        ImGui::CloseCurrentPopup();
    }
    Remember(s.rects, "Stay");
    ImGui::EndPopup();
}

}  // namespace

void BuildPanel(PanelState& s, const PanelActions& actions) {
    // Names from an earlier pass must not linger: "Restart", for one, exists only while the game
    // process is gone.
    s.rects.clear();
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(s.left), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(s.width), io.DisplaySize.y));
    ImGui::Begin("VardSnow", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("frame %lld  %s  %.1f frames/s%s", static_cast<long long>(s.last.figures.frame),
                s.paused ? "paused" : "running", s.fps, s.unsaved ? "  (unsaved)" : "");
    if (ImGui::Button(s.paused ? "Run" : "Pause")) s.paused = !s.paused;
    // The name stays "Pause" whichever label the button shows, so a lookup works in both states;
    // "Path" below does the same.
    Remember(s.rects, "Pause");
    ImGui::SameLine();
    if (ImGui::Button("Step")) {
        // Pausing as well makes this a single frame: the window clears `step` when it runs the
        // frame, and a run that was going stops there.
        s.paused = true;
        s.step = true;
    }
    Remember(s.rects, "Step");
    ImGui::SameLine();
    if (ImGui::Button(s.free ? "Back to path" : "On the path")) s.free = false;
    Remember(s.rects, "Path");
    ImGui::SameLine();
    if (ImGui::Button("Save")) actions.save();
    Remember(s.rects, "Save");
    ImGui::SameLine();
    if (ImGui::Button("Save picture")) actions.savePicture();
    Remember(s.rects, "Save picture");
    if (!s.game.Running()) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 110, 90, 255));
        ImGui::TextWrapped("%s", s.game.EndText().c_str());
        ImGui::PopStyleColor();
        if (ImGui::Button("Restart with these knobs")) actions.restart();
        Remember(s.rects, "Restart");
    } else {
        // One line, always there: the widgets below stay where they are
        // when a message comes.
        ImGui::TextUnformatted(s.message.empty() ? " " : s.message.c_str());
        if (!s.message.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.message.c_str());
    }
    PanelFigures(s);
    PanelLook(s, actions);
    PanelScreen(s, actions);
    PanelGame(s, actions);
    PanelClosePrompt(s, actions);
    ImGui::End();
}
