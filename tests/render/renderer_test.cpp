// The stand-in game's renderer on its own: what a triangle list becomes in
// pixels. Camera at the origin looking along +y, world z up.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "raster.h"
#include "renderer.h"

namespace {

constexpr int kSize = 64;

RwMatrixTag LookingAlongY() {
    RwMatrixTag m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};  // forward
    m.at = {0, 0, 1};  // up
    return m;
}

RxObjSpace3DVertex Vertex(float x, float y, float z, uint32_t colour, float u = 0, float v = 0) {
    return RxObjSpace3DVertex{{x, y, z}, {0, 0, 0}, colour, u, v};
}

class RendererTest : public ::testing::Test {
protected:
    RendererTest() { r.Resize(kSize, kSize); }
    void SetUp() override { NewPicture(); }

    // A black picture, an empty queue and every render state at its start
    // value: each case of a test starts from the same place.
    void NewPicture() {
        r.ResetStates();
        r.BeginFrame(LookingAlongY());
        for (int y = 0; y < kSize; ++y) std::fill(r.Row(y), r.Row(y) + kSize, PackRgba(0, 0, 0, 255));
    }

    // A square facing the camera, `half` wide each way, at depth `depth`,
    // as two triangles of opposite winding (the plug-in's flake layout).
    void Square(float half, float depth, uint32_t colour, bool uv = false) {
        const RxObjSpace3DVertex v[6] = {Vertex(half, depth, half, colour, 1, 1),   Vertex(-half, depth, half, colour, 0, 1),
                                         Vertex(-half, depth, -half, colour, 0, 0), Vertex(half, depth, half, colour, 1, 1),
                                         Vertex(half, depth, -half, colour, 1, 0),  Vertex(-half, depth, -half, colour, 0, 0)};
        static const uint16_t order[6] = {0, 1, 2, 3, 4, 5};
        ASSERT_TRUE(r.Transform(v, 6, nullptr, uv ? rwIM3D_VERTEXUV : 0));
        ASSERT_TRUE(r.DrawIndexed(rwPRIMTYPETRILIST, order, 6));
        r.EndTransform();
    }

    void Additive() {
        r.SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        r.SetState(rwRENDERSTATESRCBLEND, rwBLENDONE);
        r.SetState(rwRENDERSTATEDESTBLEND, rwBLENDONE);
    }

    uint32_t Pixel(int x, int y) const { return r.Pixels()[y * kSize + x]; }
    static uint32_t Red(uint32_t p) { return p & 0xFFu; }

    // How many pixels hold each red value.
    std::vector<int> RedCounts() const {
        std::vector<int> counts(256, 0);
        for (int k = 0; k < kSize * kSize; ++k) ++counts[Red(r.Pixels()[k])];
        return counts;
    }

    SoftRenderer r;
};

TEST_F(RendererTest, TwoTrianglesOfASquareCoverEachPixelOnce) {
    // Additive: a pixel on the shared diagonal drawn twice would read 200.
    Additive();
    Square(0.3f, 1.0f, PackRgba(100, 100, 100, 255));
    r.Flush();
    const std::vector<int> counts = RedCounts();
    EXPECT_EQ(counts[200], 0);
    EXPECT_GT(counts[100], 200);
    EXPECT_EQ(counts[0] + counts[100], kSize * kSize);
}

TEST_F(RendererTest, BlendsSaturateAndMixByAlpha) {
    struct Case {
        const char* name;
        int src, dst;
        uint32_t under, over;
        uint32_t expectRed;
    } cases[] = {
        {"one/one saturates", rwBLENDONE, rwBLENDONE, PackRgba(200, 0, 0, 255), PackRgba(100, 0, 0, 255), 255},
        {"one/one adds", rwBLENDONE, rwBLENDONE, PackRgba(20, 0, 0, 255), PackRgba(100, 0, 0, 255), 120},
        {"alpha mixes", rwBLENDSRCALPHA, rwBLENDINVSRCALPHA, PackRgba(0, 0, 0, 255), PackRgba(200, 0, 0, 51), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewPicture();
        r.SetState(rwRENDERSTATEZWRITEENABLE, 0);
        Square(1.0f, 0.5f, c.under);  // fills the view
        Additive();
        r.SetState(rwRENDERSTATESRCBLEND, static_cast<uintptr_t>(c.src));
        r.SetState(rwRENDERSTATEDESTBLEND, static_cast<uintptr_t>(c.dst));
        Square(1.0f, 0.5f, c.over);
        r.Flush();
        EXPECT_EQ(Red(Pixel(kSize / 2, kSize / 2)), c.expectRed);
    }
}

TEST_F(RendererTest, DepthTestAndWriteFollowTheStates) {
    const uint32_t nearRed = PackRgba(90, 0, 0, 255), farRed = PackRgba(30, 0, 0, 255);
    Square(1.0f, 0.5f, nearRed);  // writes depth
    Square(2.0f, 1.0f, farRed);   // behind it: hidden
    r.Flush();
    EXPECT_EQ(Red(Pixel(kSize / 2, kSize / 2)), 90u);

    NewPicture();
    r.SetState(rwRENDERSTATEZWRITEENABLE, 0);
    Square(1.0f, 0.5f, nearRed);  // leaves no depth
    r.SetState(rwRENDERSTATEZWRITEENABLE, 1);
    Square(2.0f, 1.0f, farRed);
    r.Flush();
    EXPECT_EQ(Red(Pixel(kSize / 2, kSize / 2)), 30u);

    NewPicture();
    Square(1.0f, 0.5f, nearRed);
    r.SetState(rwRENDERSTATEZTESTENABLE, 0);
    Square(2.0f, 1.0f, farRed);  // no test: drawn over
    r.Flush();
    EXPECT_EQ(Red(Pixel(kSize / 2, kSize / 2)), 30u);
}

TEST_F(RendererTest, TheFlakeTextureIsBrightInTheMiddleAndDarkAtTheRim) {
    Additive();
    r.SetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(GameFlakeRaster()));
    Square(0.35f, 0.5f, PackRgba(255, 255, 255, 255), true);
    r.Flush();
    EXPECT_GE(Red(Pixel(kSize / 2, kSize / 2)), 240u);
    EXPECT_LE(Red(Pixel(kSize / 2, 2)), 24u);  // two pixels inside the square's edge
    EXPECT_EQ(Red(Pixel(0, 0)), 0u);
}

// A raster pointer that is not one of the game's own is never read: the
// square is drawn in its vertex colour, as with no texture at all.
// A flake far away covers a few pixels; sampled from the mip level that fits
// its size on screen, it adds the light of its whole texture, not of the
// texels its few pixel centres happen to land on (plain bilinear sampling of
// the full texture gives from a quarter to four times that here). One flake
// moves from 2 to 40 units away (40 to 2 pixels across) and, at each
// distance, over 16 places a fraction of a pixel apart. Everywhere, the light
// it adds divided by the pixels it covers, relative to the texture's mean,
// stays within 0.75 to 1.3 (measured: 0.83 to 1.28; the full texture alone
// gives 0.69 to 1.39). The pixels it covers are counted by drawing the same
// square untextured.
TEST(RendererMipLevels, AFlakeAddsTheLightOfItsTextureAtEveryDistance) {
    constexpr int kW = 800, kH = 450;
    SoftRenderer r;
    r.Resize(kW, kH);
    const RwRaster& flake = *GameFlakeRaster();
    double mean = 0.0;
    for (int k = 0; k < flake.width * flake.height; ++k) mean += static_cast<double>(flake.channels[4 * k]);
    mean /= static_cast<double>(flake.width * flake.height);
    // The light the square adds, textured or not, and the pixels it lit.
    auto draw = [&r](float sx, float sz, float distance, const RwRaster* raster, int& lit) {
        // The square stays within the middle 100 x 100 pixels: only they are
        // cleared and read.
        constexpr int kX0 = kW / 2 - 50, kY0 = kH / 2 - 50;
        r.ResetStates();
        r.BeginFrame(LookingAlongY());
        for (int y = kY0; y < kY0 + 100; ++y) std::fill(r.Row(y) + kX0, r.Row(y) + kX0 + 100, PackRgba(0, 0, 0, 255));
        r.SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        r.SetState(rwRENDERSTATESRCBLEND, rwBLENDONE);
        r.SetState(rwRENDERSTATEDESTBLEND, rwBLENDONE);
        r.SetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
        const float h = 0.07f;
        const uint32_t white = PackRgba(255, 255, 255, 255);
        const RxObjSpace3DVertex v[6] = {
            Vertex(sx + h, distance, sz + h, white, 1, 1), Vertex(sx - h, distance, sz + h, white, 0, 1),
            Vertex(sx - h, distance, sz - h, white, 0, 0), Vertex(sx + h, distance, sz + h, white, 1, 1),
            Vertex(sx + h, distance, sz - h, white, 1, 0), Vertex(sx - h, distance, sz - h, white, 0, 0)};
        static const uint16_t order[6] = {0, 1, 2, 3, 4, 5};
        EXPECT_TRUE(r.Transform(v, 6, nullptr, rwIM3D_VERTEXUV));
        EXPECT_TRUE(r.DrawIndexed(rwPRIMTYPETRILIST, order, 6));
        r.EndTransform();
        r.Flush();
        double light = 0.0;
        lit = 0;
        for (int y = kY0; y < kY0 + 100; ++y) {
            for (int x = kX0; x < kX0 + 100; ++x) {
                const uint32_t red = r.Row(y)[x] & 0xFFu;
                light += static_cast<double>(red);
                lit += red != 0 ? 1 : 0;
            }
        }
        return light;
    };
    for (const float distance : {2.0f, 3.0f, 5.0f, 8.0f, 12.0f, 18.0f, 26.0f, 33.0f, 40.0f}) {
        const float unitsPerPixel = distance / r.Focal();
        for (int place = 0; place < 16; ++place) {
            const float sx = (0.25f * static_cast<float>(place % 4) + 0.13f) * unitsPerPixel;
            const float sz = (0.25f * static_cast<float>(place / 4) + 0.07f) * unitsPerPixel;
            int covered = 0, lit = 0;
            draw(sx, sz, distance, nullptr, covered);
            const double light = draw(sx, sz, distance, &flake, lit);
            if (covered == 0) continue;
            const double ratio = light / (static_cast<double>(covered) * mean);
            EXPECT_TRUE(ratio >= 0.75 && ratio <= 1.3)
                << "at " << distance << " units, place " << place << " (" << covered << " pixels): " << ratio
                << " of the texture's light";
        }
    }
}

// An outline edge of the world, smoothed: the pixels straddling it take a mix
// of the two sides, the rest of the picture stays as drawn, and an edge
// hidden behind something nearer is left alone.
TEST_F(RendererTest, SmoothingAnOutlineMixesOnlyThePixelsAlongIt) {
    const uint32_t grey = PackRgba(200, 200, 200, 255);
    // A square 0.6 units across at depth 1, its top edge slightly tilted.
    const RxObjSpace3DVertex v[4] = {Vertex(-0.3f, 1.0f, -0.3f, grey), Vertex(0.3f, 1.0f, -0.3f, grey),
                                     Vertex(0.3f, 1.0f, 0.27f, grey), Vertex(-0.3f, 1.0f, 0.3f, grey)};
    static const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(r.Transform(v, 4, nullptr, 0));
    ASSERT_TRUE(r.DrawIndexed(rwPRIMTYPETRILIST, order, 6));
    r.EndTransform();
    r.Flush();
    const std::vector<uint32_t> drawn(r.Pixels(), r.Pixels() + kSize * kSize);
    r.SmoothEdge({0.3f, 1.0f, 0.27f}, {-0.3f, 1.0f, 0.3f}, {0.0f, 1.0f, 0.0f});
    int mixed = 0, changedAway = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint32_t now = Pixel(x, y), was = drawn[static_cast<size_t>(y * kSize + x)];
            if (Red(now) > 0 && Red(now) < 200) ++mixed;
            // The top edge crosses rows 18 and 19 (32 - 45.7 x 0.3 to 0.27).
            if (now != was && (y < 16 || y > 21)) ++changedAway;
        }
    }
    EXPECT_GT(mixed, 20) << "the edge's pixels mix grey and black";
    EXPECT_EQ(changedAway, 0);

    // The same edge behind a nearer square: nothing changes.
    NewPicture();
    ASSERT_TRUE(r.Transform(v, 4, nullptr, 0));
    ASSERT_TRUE(r.DrawIndexed(rwPRIMTYPETRILIST, order, 6));
    r.EndTransform();
    Square(1.0f, 0.5f, PackRgba(50, 0, 0, 255));
    r.Flush();
    const std::vector<uint32_t> covered(r.Pixels(), r.Pixels() + kSize * kSize);
    r.SmoothEdge({0.3f, 1.0f, 0.27f}, {-0.3f, 1.0f, 0.3f}, {0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(std::equal(covered.begin(), covered.end(), r.Pixels()));
}

TEST_F(RendererTest, AStrayRasterPointerDrawsUntextured) {
    static int notARaster[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    r.SetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(notARaster));
    EXPECT_EQ(r.States().raster, nullptr);
    Square(0.3f, 0.5f, PackRgba(100, 50, 25, 255), true);  // 54 pixels across
    r.Flush();
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), PackRgba(100, 50, 25, 255));
    EXPECT_EQ(Pixel(kSize / 2, 7), PackRgba(100, 50, 25, 255)) << "no dark rim: untextured";
    EXPECT_EQ(Pixel(0, 0), PackRgba(0, 0, 0, 255));
}

TEST_F(RendererTest, FogTurnsDistanceIntoTheFogColour) {
    r.SetState(rwRENDERSTATEFOGENABLE, 1);
    r.SetState(rwRENDERSTATEFOGCOLOR, PackRgba(0, 0, 200, 255));
    Square(kFogEnd * 2.0f, kFogEnd + 10.0f, PackRgba(100, 0, 0, 255));
    r.Flush();
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), PackRgba(0, 0, 200, 255));
    NewPicture();
    r.SetState(rwRENDERSTATEFOGENABLE, 1);
    r.SetState(rwRENDERSTATEFOGCOLOR, PackRgba(0, 0, 200, 255));
    Square(1.0f, kFogStart * 0.5f, PackRgba(100, 0, 0, 255));  // nearer than the fog starts
    r.Flush();
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2), PackRgba(100, 0, 0, 255));
}

TEST_F(RendererTest, TrianglesThroughTheEyeAndWildValuesAreClippedNotCrashed) {
    // From behind the camera to far in front: the near plane cuts it.
    const uint32_t white = PackRgba(255, 255, 255, 255);
    const RxObjSpace3DVertex through[3] = {Vertex(-1, -5, -0.2f, white), Vertex(1, -5, -0.2f, white), Vertex(0, 20, -0.2f, white)};
    const RxObjSpace3DVertex wild[3] = {Vertex(1e30f, 1, 0, white), Vertex(-1e30f, 1e-30f, 0, white),
                                        Vertex(__builtin_nanf(""), 3, 1, white)};
    static const uint16_t order[6] = {0, 1, 2, 0, 1, 7};  // the second triangle names a vertex that is not there
    ASSERT_TRUE(r.Transform(through, 3, nullptr, 0));
    ASSERT_TRUE(r.DrawIndexed(rwPRIMTYPETRILIST, order, 6));
    ASSERT_TRUE(r.Transform(wild, 3, nullptr, 0));
    ASSERT_TRUE(r.DrawIndexed(rwPRIMTYPETRILIST, order, 6));
    EXPECT_FALSE(r.DrawIndexed(rwPRIMTYPETRILIST, nullptr, 3));
    EXPECT_FALSE(r.DrawIndexed(1, order, 3));  // not a triangle list
    r.Flush();
    // The ground-like triangle below the eye fills the lower middle.
    EXPECT_EQ(Red(Pixel(kSize / 2, kSize - 2)), 255u);
    EXPECT_EQ(Red(Pixel(kSize / 2, 2)), 0u);
}

}  // namespace
