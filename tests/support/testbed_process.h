// The real plug-in in the testbed: the game and the host are linked into the
// test (so they sit in the global scope, loaded first, as on a phone) and the
// host loads the plug-in.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <bit>
#include <cstdint>

#include "fresh_process.h"
#include "testbed_game.h"
#include "zorv_testbed.h"

namespace testing_support {

struct SnowFlakeRecord {
    float x, y, z, dx, dy;
};

class PluginInTestbed {
public:
    // dlopen only: static initialisation has run, OnModLoad has not.
    static PluginInTestbed Open() {
        PluginInTestbed p;
        p.handle_ = LoadOrFail(VARDSNOW_PLUGIN, RTLD_NOW);
        return p;
    }
    // What the host does: load, query, OnModLoad.
    static PluginInTestbed Start() {
        PluginInTestbed p;
        ZorvPlugin loaded{};
        EXPECT_TRUE(ZorvLoadPlugin(VARDSNOW_PLUGIN, &loaded)) << ZorvLastError();
        p.handle_ = loaded.handle;
        return p;
    }
    void OnModLoad() const { Function<void (*)()>(handle_, "OnModLoad")(); }

    template <typename T>
    T& Var(const char* name) const {
        return *Symbol<T>(handle_, name);
    }
    float& Snow() const { return Var<float>("Snow"); }
    float& TargetSnow() const { return Var<float>("TargetSnow"); }
    int32_t& CurrentSnowFlakes() const { return Var<int32_t>("CurrentSnowFlakes"); }
    int32_t& MaxSnowFlakes() const { return Var<int32_t>("MaxSnowFlakes"); }
    bool& SnowVisible() const { return Var<bool>("SnowVisible"); }
    SnowFlakeRecord* Flakes() const { return Var<SnowFlakeRecord*>("SnowFlakesArray"); }
    float* Box() const { return Symbol<float>(handle_, "SnowBox"); }
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// The plug-in started as the host starts it, the game initialised, and
// weather 0.5: full snow.
inline PluginInTestbed StartSnow() {
    PluginInTestbed plugin = PluginInTestbed::Start();
    TestbedGameInit();
    TestbedGame()->weather = 0.5f;
    return plugin;
}

// Floats compared as the bits they are: -0 is not +0, and a NaN is itself.
inline bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

inline size_t CountCalls(RwCallKind kind) {
    size_t n = 0, count = 0;
    const RwCall* calls = TestbedGameCalls(&n);
    for (size_t k = 0; k < n; ++k) count += calls[k].kind == kind ? 1 : 0;
    return count;
}

}  // namespace testing_support
