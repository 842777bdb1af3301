// The look (vardsnow/look.h) as a test reaches it: the record from the SDK
// header, the two functions by name from the real plug-in, and a digest of
// everything the game received and the plug-in stored, frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "flake_model.h"
#include "testbed_process.h"
#include "vardsnow/look.h"

namespace testing_support {

struct LookApi {
    int (*set)(const void*);
    int (*get)(void*);
    static LookApi Of(const PluginInTestbed& plugin) {
        return LookApi{Function<int (*)(const void*)>(plugin.handle(), "VardSnowSetLook"),
                       Function<int (*)(void*)>(plugin.handle(), "VardSnowGetLook")};
    }
};

// Every knob on, as the instruction count (bench/flake_cost.cpp) and the
// presets have it.
inline VardSnowLook EveryKnobLook() {
    constexpr VardSnowLookValue everyKnob[] = {
        {"WindX", 0.02f},     {"WindY", 0.01f},   {"Gust", 0.5f},     {"FallSpread", 0.5f}, {"FlakeSize", 1.5f},
        {"SizeSpread", 0.5f}, {"EdgeFade", 0.3f}, {"NearFade", 2.0f}, {"CoverFade", 50.0f}};
    return VardSnowLookFrom(everyKnob);
}

// Every record of the store against the model's, bit for bit (the sign of a
// zero included); `where` names the frame in the failure.
inline void ExpectStoreIsModel(const PluginInTestbed& plugin, const FlakeModel& model, const std::string& where) {
    const auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const SnowFlakeRecord* got = plugin.Flakes();
    for (size_t k = 0; k < model.flakes.size(); ++k) {
        const ModelFlake& want = model.flakes[k];
        ASSERT_TRUE(bits(got[k].x) == bits(want.x) && bits(got[k].y) == bits(want.y) && bits(got[k].z) == bits(want.z) &&
                    bits(got[k].dx) == bits(want.dx) && bits(got[k].dy) == bits(want.dy))
            << where << " flake " << k << ": " << got[k].x << " " << got[k].y << " " << got[k].z << ", model " << want.x
            << " " << want.y << " " << want.z;
    }
}

// FNV-1a over bytes, folded frame by frame.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ull;
    }
    template <typename T>
    void AddValue(const T& v) {
        Add(&v, sizeof v);
    }
};

// Every call of the last frame (kind, state, value, counts, flags, matrix,
// every vertex and index sent) and every bit the plug-in keeps: the store,
// Snow, SnowBox, SnowMat.
inline uint64_t FrameDigest(const PluginInTestbed& plugin) {
    Digest d;
    size_t n = 0;
    const RwCall* calls = TestbedGameCalls(&n);
    d.AddValue(n);
    for (size_t k = 0; k < n; ++k) {
        const RwCall& c = calls[k];
        d.AddValue(c.kind);
        d.AddValue(c.state);
        d.AddValue(c.value);
        d.AddValue(c.count);
        d.AddValue(c.flags);
        if (c.kind == RwCallKind::Transform) {
            d.AddValue(c.matrix);
            d.Add(TestbedGameCallVertices(&c), sizeof(RxObjSpace3DVertex) * c.count);
        }
        if (c.kind == RwCallKind::RenderIndexed) d.Add(TestbedGameCallIndices(&c), sizeof(uint16_t) * c.count);
    }
    d.Add(plugin.Flakes(), sizeof(SnowFlakeRecord) * static_cast<size_t>(plugin.MaxSnowFlakes()));
    d.AddValue(plugin.Snow());
    d.Add(plugin.Box(), 6 * sizeof(float));
    d.Add(&plugin.Var<unsigned char>("SnowMat"), 72);
    return d.h;
}

// A file a child process writes its digests to and the parent reads.
inline void WriteDigests(const std::string& path, const std::vector<uint64_t>& digests) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(digests.data()), static_cast<std::streamsize>(digests.size() * 8));
}
inline std::vector<uint64_t> ReadDigests(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint64_t> digests;
    uint64_t d = 0;
    while (in.read(reinterpret_cast<char*>(&d), 8)) digests.push_back(d);
    return digests;
}

}  // namespace testing_support
