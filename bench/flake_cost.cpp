// The plug-in's per-frame work under fixed conditions, for counting its
// instructions (bench/arm-instructions.sh runs it under qemu-arm): 2000
// flakes in use, weather 0.5, time step 1, a slowly moving camera, the
// stand-in game recording nothing and drawing nothing. Five warm-up frames,
// then twelve; FrameMark() runs after frame 2 and after frame 12 of those,
// so the instructions between its two runs are ten frames'.
//
//   flake_cost MAPS K [look | field]
//     MAPS   file that gets /proc/self/maps, FrameMark's address, and after
//            the run the flakes sent to the game in the ten counted frames
//     K      SnowFlakesPerBatch
//     look   every knob of the look on (the README's figures)
//     field  every knob on, and the field ahead: fieldScale 0.35,
//            fieldAhead 0.6, fieldLift 0.4
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testbed_game.h"
#include "vardsnow/look.h"
#include "zorv_testbed.h"

extern "C" __attribute__((noinline, used)) void FrameMark() { __asm__ volatile("" ::: "memory"); }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: flake_cost MAPS K [look]\n");
        return 2;
    }
    TestbedGame()->record = false;
    TestbedGame()->weather = 0.5f;
    TestbedGame()->timeStep = 1.0f;
    ZorvPlugin plugin{};
    if (!ZorvLoadPlugin(VARDSNOW_PLUGIN, &plugin)) {
        fprintf(stderr, "flake_cost: %s\n", ZorvLastError());
        return 1;
    }
    *static_cast<int32_t*>(dlsym(plugin.handle, "CurrentSnowFlakes")) = 2000;
    *static_cast<int32_t*>(dlsym(plugin.handle, "SnowFlakesPerBatch")) = atoi(argv[2]);
    const bool field = argc > 3 && strcmp(argv[3], "field") == 0;
    if (argc > 3 && (strcmp(argv[3], "look") == 0 || field)) {
        const VardSnowLookValue everyKnob[] = {
            {"WindX", 0.02f},    {"WindY", 0.01f},      {"Gust", 0.5f},     {"FallSpread", 0.5f}, {"FlakeSize", 1.5f},
            {"SizeSpread", 0.5f}, {"EdgeFade", 0.3f}, {"NearFade", 2.0f}, {"CoverFade", 50.0f}};
        VardSnowLook look = VardSnowLookFrom(everyKnob);
        if (field) {
            look.fieldScale = 0.35f;
            look.fieldAhead = 0.6f;
            look.fieldLift = 0.4f;
        }
        auto set = reinterpret_cast<int (*)(const VardSnowLook*)>(dlsym(plugin.handle, "VardSnowSetLook"));
        if (set == nullptr || set(&look) != 0) return 1;
    }
    TestbedGameInit();
    {
        std::ifstream maps("/proc/self/maps");
        std::ofstream out(argv[1]);
        out << maps.rdbuf();
        out << "FrameMark " << reinterpret_cast<void*>(&FrameMark) << "\n";
        out << "plugin " << VARDSNOW_PLUGIN << "\n";
    }
    long long sent = 0;
    for (int f = 0; f < 17; ++f) {
        TestbedGameCameraOnPath(0.05f * static_cast<float>(f));
        TestbedGameFrame();
        if (f == 6 || f == 16) FrameMark();  // after frames 2 and 12 of the counted twelve
        if (f > 6) sent += TestbedGame()->hookFlakes;
    }
    std::ofstream(argv[1], std::ios::app) << "sent " << sent << "\n";
    return 0;
}
