// vardsnow-preview: runs the real plug-in in the testbed the way a phone
// would (game, host, plug-in, start-up, frames) and reports what it saw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testbed_game.h"
#include "zorv_testbed.h"

#ifndef VARDSNOW_PLUGIN_DEFAULT
#define VARDSNOW_PLUGIN_DEFAULT "libVardSnowMobile.so"
#endif

namespace {

void Usage(FILE* out) {
    fprintf(out,
            "usage: vardsnow-preview [--plugin PATH] [--frames N]\n"
            "  --plugin PATH  the plug-in to load (default: %s)\n"
            "  --frames N     frames to run after start-up (default: 60)\n",
            VARDSNOW_PLUGIN_DEFAULT);
}

}  // namespace

int main(int argc, char** argv) {
    std::string plugin = VARDSNOW_PLUGIN_DEFAULT;
    long frames = 60;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if ((arg == "--plugin" || arg == "--frames") && k + 1 < argc) {
            const char* value = argv[++k];
            if (arg == "--plugin") {
                plugin = value;
            } else {
                char* end = nullptr;
                frames = strtol(value, &end, 10);
                if (*value == '\0' || *end != '\0' || frames < 0 || frames > 1000000) {
                    fprintf(stderr, "vardsnow-preview: --frames wants a number from 0 to 1000000, not \"%s\"\n", value);
                    return 2;
                }
            }
            continue;
        }
        fprintf(stderr, "vardsnow-preview: unknown argument \"%s\"\n", arg.c_str());
        Usage(stderr);
        return 2;
    }

    ZorvPlugin loaded{};
    if (!ZorvLoadPlugin(plugin.c_str(), &loaded)) {
        fprintf(stderr, "vardsnow-preview: %s\n", ZorvLastError());
        return 1;
    }
    const ModInfo& info = *loaded.info;
    printf("loaded   %s %s by %s\n", info.name, info.version, info.author);
    printf("record   id %s, version %u.%u.%u.%u\n", info.id, info.major, info.minor, info.patch, info.build);
    printf("game     %s\n", loaded.game != nullptr ? loaded.game : "(any)");

    TestbedGameInit();
    size_t n = 0;
    const RwCall* calls = TestbedGameCalls(&n);
    bool texture = false;
    for (size_t k = 0; k < n; ++k) texture = texture || calls[k].kind == RwCallKind::TextureRead;
    printf("start-up GameInit2 ran %d time(s), flake texture %s\n", TestbedGame()->gameInit2Runs,
           texture ? "read" : "not read");

    long drawn = 0;
    for (long f = 0; f < frames; ++f) {
        TestbedGameClearCalls();
        TestbedGameFrame();
        calls = TestbedGameCalls(&n);
        drawn = 0;
        for (size_t k = 0; k < n; ++k) drawn += calls[k].kind == RwCallKind::End ? 1 : 0;
    }
    printf("frames   %ld, flakes drawn in the last: %ld\n", frames, drawn);
    return 0;
}
