// What the real plug-in draws, seen as pixels of the stand-in game's
// renderer: the world alone (frames drawn before the plug-in is loaded)
// against the same frames with the plug-in at work.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "menu_process.h"
#include "temp_dir.h"
#include "testbed_process.h"

namespace {

using testing_support::InFreshProcess;
using testing_support::Menu;
using testing_support::PluginInTestbed;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// Standing in the open south of the buildings, looking away from them:
// ground and sky.
constexpr RwV3d kOpenEye{0.0f, -30.0f, 2.2f}, kOpenTarget{0.0f, -60.0f, 1.8f};

using Picture = std::vector<uint32_t>;

Picture Frames(int count) {
    for (int k = 0; k < count; ++k) TestbedGameFrame();
    int w = 0, h = 0;
    const uint32_t* pixels = TestbedGamePicture(&w, &h);
    EXPECT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);
    return pixels != nullptr ? Picture(pixels, pixels + w * h) : Picture{};
}

int Luminance(uint32_t p) {
    return (299 * static_cast<int>(p & 0xFFu) + 587 * static_cast<int>((p >> 8) & 0xFFu) +
            114 * static_cast<int>((p >> 16) & 0xFFu)) / 1000;
}

int BrightPixels(const Picture& picture) {
    int n = 0;
    for (uint32_t p : picture) n += Luminance(p) >= 200 ? 1 : 0;
    return n;
}

// Where `frame` is clearly brighter than the world alone: flake pixels.
std::vector<std::pair<int, int>> FlakePixels(const Picture& frame, const Picture& world) {
    std::vector<std::pair<int, int>> at;
    for (size_t k = 0; k < frame.size() && k < world.size(); ++k) {
        if (Luminance(frame[k]) - Luminance(world[k]) >= 24) at.emplace_back(static_cast<int>(k) % kWidth, static_cast<int>(k) / kWidth);
    }
    return at;
}

class RenderedSnow : public ::testing::Test {
protected:
    // The game running with its renderer on, before any plug-in.
    static void GameAt(const RwV3d& eye, const RwV3d& target) {
        TestbedGameState& game = *TestbedGame();
        game.record = false;
        game.weather = 0.5f;
        TestbedGameSetPictureSize(kWidth, kHeight);
        TestbedGameCameraLookingAt(eye, target);
    }
    // Then the settings component and the plug-in, as a phone loads them.
    Menu StartPlugin() const {
        ZorvSetStateDir(temp_.path().c_str());
        const Menu menu = Menu::Load();
        PluginInTestbed::Start();
        TestbedGameInit();
        return menu;
    }
    testing_support::TempDir temp_;
};

TEST_F(RenderedSnow, DrawSnowOffIsPixelForPixelTheWorldWithoutThePlugin) {
    InFreshProcess([this] {
        GameAt(kOpenEye, kOpenTarget);
        const Picture world = Frames(1);
        const Menu menu = StartPlugin();
        ASSERT_TRUE(menu.ChooseText("Draw Snow", "Off"));
        EXPECT_TRUE(Frames(3) == world);
    });
}

TEST_F(RenderedSnow, SnowAddsBrightFlakesToTheWorld) {
    InFreshProcess([this] {
        GameAt(kOpenEye, kOpenTarget);
        const Picture world = Frames(1);
        StartPlugin();
        const Picture snow = Frames(2);
        EXPECT_EQ(BrightPixels(world), 0) << "the world itself has no pixel that bright";
        // Distant flakes are faint dots of their true brightness (the
        // texture's mip levels); the near ones are bright.
        EXPECT_GE(BrightPixels(snow), 10);
        EXPECT_GE(FlakePixels(snow, world).size(), 50u);
    });
}

TEST_F(RenderedSnow, NoFlakeWhereOrWhenItDoesNotSnow) {
    InFreshProcess([this] {
        GameAt(kOpenEye, kOpenTarget);
        const Picture world = Frames(1);
        StartPlugin();
        TestbedGameState& game = *TestbedGame();
        struct Case {
            const char* name;
            void (*set)(TestbedGameState&, bool on);
        } cases[] = {
            {"weather 0", [](TestbedGameState& g, bool on) { g.weather = on ? 0.0f : 0.5f; }},
            {"camera in a no-rain zone", [](TestbedGameState& g, bool on) { g.camNoRain = on; }},
            {"player in a no-rain zone", [](TestbedGameState& g, bool on) { g.playerNoRain = on; }},
            {"under water", [](TestbedGameState& g, bool on) { g.underWater = on ? 0.3f : 0.0f; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.set(game, true);
            EXPECT_TRUE(Frames(2) == world);
            c.set(game, false);
            EXPECT_FALSE(Frames(1) == world) << "snow is back once the condition ends";
        }
    });
}

TEST_F(RenderedSnow, FlakesBehindABuildingAreHidden) {
    InFreshProcess([this] {
        // One unit in front of a building's wall, then turned away from it.
        size_t count = 0;
        const TestbedBox& house = TestbedGameBoxes(&count)[0];
        ASSERT_GT(count, 0u);
        const float midX = 0.5f * (house.min.x + house.max.x);
        const RwV3d eye{midX, house.min.y - 1.0f, 2.0f};
        GameAt(eye, RwV3d{midX, house.min.y, 2.0f});
        const Picture wall = Frames(1);
        TestbedGameCameraLookingAt(eye, RwV3d{midX, house.min.y - 10.0f, 2.0f});
        const Picture away = Frames(1);

        StartPlugin();
        TestbedGameCameraLookingAt(eye, RwV3d{midX, house.min.y, 2.0f});
        EXPECT_TRUE(Frames(2) == wall) << "a flake shows through the wall";
        TestbedGameCameraLookingAt(eye, RwV3d{midX, house.min.y - 10.0f, 2.0f});
        EXPECT_GE(FlakePixels(Frames(1), away).size(), 50u) << "the same spot has snow all around it";
    });
}

TEST_F(RenderedSnow, DensityLevelsOrderTheFlakePixels) {
    InFreshProcess([this] {
        GameAt(kOpenEye, kOpenTarget);
        const Picture world = Frames(1);
        const Menu menu = StartPlugin();
        size_t previous = 0;
        for (const char* level : {"Low", "Medium", "High", "Very high"}) {
            SCOPED_TRACE(level);
            ASSERT_TRUE(menu.ChooseText("Snow Density", level));
            const size_t pixels = FlakePixels(Frames(1), world).size();
            EXPECT_GT(pixels, previous);
            previous = pixels;
        }
    });
}

TEST_F(RenderedSnow, FlakesMoveDownThePicture) {
    InFreshProcess([this] {
        GameAt(kOpenEye, kOpenTarget);
        const Picture world = Frames(1);
        StartPlugin();
        const auto before = FlakePixels(Frames(1), world);
        const auto after = FlakePixels(Frames(10), world);
        ASSERT_GE(before.size(), 50u);
        // The shift of the picture that lays the most flake pixels of the
        // first frame onto flake pixels ten frames later.
        std::vector<char> mask(kWidth * kHeight, 0);
        for (const auto& [x, y] : after) mask[y * kWidth + x] = 1;
        int bestDy = 0, bestHits = -1;
        for (int dy = -15; dy <= 15; ++dy) {
            for (int dx = -15; dx <= 15; ++dx) {
                int hits = 0;
                for (const auto& [x, y] : before) {
                    const int tx = x + dx, ty = y + dy;
                    if (tx >= 0 && tx < kWidth && ty >= 0 && ty < kHeight) hits += mask[ty * kWidth + tx];
                }
                if (hits > bestHits) {
                    bestHits = hits;
                    bestDy = dy;
                }
            }
        }
        EXPECT_GE(bestDy, 2) << "best overlap " << bestHits << " of " << before.size();
    });
}

}  // namespace
