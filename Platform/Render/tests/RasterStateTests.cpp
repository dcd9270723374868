// The fixed-function state of a material's draw, worked out without any GL context.
#include <gtest/gtest.h>

#include "Platform/Render/RasterState.h"

using namespace platform::render::detail;
using namespace platform::scene;

TEST(RasterState, AFreshMaterialBlendsPremultipliedWritesEverythingAndCullsBackFaces) {
    const MaterialPtr material = Material::make();
    const RasterState state = rasterState(*material, false, false);
    EXPECT_EQ(state, RasterState{});
    EXPECT_TRUE(state.writesRed && state.writesGreen && state.writesBlue && state.writesAlpha && state.writesDepth);
    EXPECT_EQ(state.depthTest, DepthTest::lessEqual);
    EXPECT_EQ(state.sourceColor, BlendFactor::one);
    EXPECT_EQ(state.destinationColor, BlendFactor::oneMinusSourceAlpha);
    EXPECT_EQ(state.firstPass, Culling::backFaces);
    EXPECT_FALSE(state.secondPass);
}

TEST(RasterState, BlendModes) {
    using F = BlendFactor;
    using E = BlendEquation;
    struct Case {
        BlendMode mode;
        E colorEquation;
        F sourceColor, destinationColor, destinationAlpha;
    } cases[] = {
        {BlendMode::alpha, E::add, F::one, F::oneMinusSourceAlpha, F::oneMinusSourceAlpha},
        {BlendMode::add, E::add, F::one, F::one, F::oneMinusSourceAlpha},
        {BlendMode::subtract, E::reverseSubtract, F::one, F::one, F::oneMinusSourceAlpha},
        {BlendMode::multiply, E::add, F::destinationColor, F::oneMinusSourceAlpha, F::oneMinusSourceAlpha},
        {BlendMode::screen, E::add, F::one, F::oneMinusSourceColor, F::oneMinusSourceAlpha},
        {BlendMode::replace, E::add, F::one, F::zero, F::zero},
        {BlendMode::max, E::max, F::one, F::one, F::oneMinusSourceAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const MaterialPtr material = Material::make();
        material->setBlendMode(c.mode);
        const RasterState state = rasterState(*material, true, false);
        EXPECT_EQ(state.colorEquation, c.colorEquation);
        EXPECT_EQ(state.alphaEquation, E::add);
        EXPECT_EQ(state.sourceColor, c.sourceColor);
        EXPECT_EQ(state.destinationColor, c.destinationColor);
        EXPECT_EQ(state.sourceAlpha, F::one);
        EXPECT_EQ(state.destinationAlpha, c.destinationAlpha);
    }
}

TEST(RasterState, ANodeFadingOutBlendsOverWhatIsBehindEvenWhereItsMaterialReplacesIt) {
    using F = BlendFactor;
    for (const BlendMode mode : {BlendMode::replace, BlendMode::alpha}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const MaterialPtr material = Material::make();
        material->setBlendMode(mode);
        const RasterState state = rasterState(*material, true, false, 0.5);
        EXPECT_EQ(state.sourceColor, F::one);
        EXPECT_EQ(state.destinationColor, F::oneMinusSourceAlpha);
        EXPECT_EQ(state.sourceAlpha, F::one);
        EXPECT_EQ(state.destinationAlpha, F::oneMinusSourceAlpha);
    }
    // Fully there, a replacing material still replaces.
    const MaterialPtr material = Material::make();
    material->setBlendMode(BlendMode::replace);
    EXPECT_EQ(rasterState(*material, false, false, 1.0).destinationColor, F::zero);
}

TEST(RasterState, WritesDepthFillAndWinding) {
    const MaterialPtr material = Material::make();
    material->setColorBufferWriteMask(ColorMask::red | ColorMask::alpha);
    material->setWritesToDepthBuffer(false);
    material->setReadsFromDepthBuffer(false);
    material->setFillMode(FillMode::lines);
    const RasterState state = rasterState(*material, false, true);
    EXPECT_TRUE(state.writesRed);
    EXPECT_FALSE(state.writesGreen);
    EXPECT_FALSE(state.writesBlue);
    EXPECT_TRUE(state.writesAlpha);
    EXPECT_FALSE(state.writesDepth);
    EXPECT_EQ(state.depthTest, DepthTest::always);
    EXPECT_TRUE(state.wireframe);
    EXPECT_TRUE(state.clockwiseFrontFaces) << "a mirroring transform turns the winding around";
}

TEST(RasterState, CullingPasses) {
    struct Case {
        const char* name;
        TransparencyMode mode;
        bool transparent, doubleSided;
        CullMode cull;
        Culling first;
        std::optional<Culling> second;
    } cases[] = {
        {"back faces", TransparencyMode::aOne, false, false, CullMode::back, Culling::backFaces, {}},
        {"front faces", TransparencyMode::aOne, false, false, CullMode::front, Culling::frontFaces, {}},
        {"double-sided", TransparencyMode::aOne, true, true, CullMode::front, Culling::none, {}},
        // Dual layer: the far layer (back faces) first, then the near one; only when the item blends.
        {"dual layer", TransparencyMode::dualLayer, true, true, CullMode::back, Culling::frontFaces,
         Culling::backFaces},
        {"dual layer, opaque", TransparencyMode::dualLayer, false, false, CullMode::front, Culling::frontFaces, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MaterialPtr material = Material::make();
        material->setTransparencyMode(c.mode);
        material->setDoubleSided(c.doubleSided);
        material->setCullMode(c.cull);
        const RasterState state = rasterState(*material, c.transparent, false);
        EXPECT_EQ(state.firstPass, c.first);
        EXPECT_EQ(state.secondPass, c.second);
    }
}
