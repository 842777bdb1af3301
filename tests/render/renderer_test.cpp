// The stand-in game's renderer on its own: what a triangle list becomes in
// pixels. Camera at the origin looking along +y, world z up.
#include <gtest/gtest.h>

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
