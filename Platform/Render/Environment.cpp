#include "Platform/Render/Environment.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "Platform/Render/GLProgram.h"
#include "Platform/Render/ShaderSources.h"
#include "Platform/Render/TextureCache.h"

namespace platform::render::detail {

namespace {

constexpr int kMaxSkySize = 256;
constexpr int kIrradianceSize = 32;
constexpr int kIrradianceSourceSize = 16;
constexpr int kPrefilterSize = 128;
constexpr int kPrefilterLevels = 6; // 128 down to 4 texels
constexpr int kBRDFSize = 128;

const std::string kVersion = "#version 330 core\n";

unsigned makeCube(int size, bool mipmapped) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    const int levels = mipmapped ? static_cast<int>(std::log2(size)) + 1 : 1;
    for (int level = 0; level < levels; ++level) {
        const int s = std::max(1, size >> level);
        for (int face = 0; face < 6; ++face) {
            glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, GL_RGBA16F, s, s, 0,
                         GL_RGBA, GL_FLOAT, nullptr);
        }
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, levels - 1);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap, GL_CLAMP_TO_EDGE);
    }
    return cube;
}

} // namespace

EnvironmentMaps::~EnvironmentMaps() {
    for (GLuint t : {sky, irradiance, prefiltered}) {
        if (t) glDeleteTextures(1, &t);
    }
}

EnvironmentBaker::FaceProgram EnvironmentBaker::faceProgram(const char* fragment) {
    FaceProgram p;
    p.program = std::make_unique<GLProgram>(GLProgram::Stages{
        shaders::stage(kVersion, shaders::fullscreenVertex), {}, {}, shaders::stage(kVersion, fragment), {}});
    p.face = p.program->uniform("uFace");
    p.source = p.program->uniform("uSource");
    p.sourceLod = p.program->uniform("uSourceLod");
    p.sourceSize = p.program->uniform("uSourceSize");
    p.roughness = p.program->uniform("uRoughness");
    // Every face program reads its source from unit 0.
    p.program->use();
    setUniform(p.program->uniform("uEquirect"), 0);
    setUniform(p.source, 0);
    return p;
}

EnvironmentBaker::EnvironmentBaker() {
    toCube_ = faceProgram(shaders::equirectToCubeFragment);
    irradiance_ = faceProgram(shaders::irradianceFragment);
    prefilter_ = faceProgram(shaders::prefilterFragment);
    brdf_ = faceProgram(shaders::brdfFragment);
    glGenFramebuffers(1, &framebuffer_);
    glGenVertexArrays(1, &vertexArray_);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

EnvironmentBaker::~EnvironmentBaker() {
    cache_.clear();
    if (brdfTable_) glDeleteTextures(1, &brdfTable_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
}

void EnvironmentBaker::drawFaces(unsigned cube, int size, int level, const FaceProgram& program) {
    glViewport(0, 0, size, size);
    for (int face = 0; face < 6; ++face) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), cube, level);
        setUniform(program.face, face);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

void EnvironmentBaker::makeSky(const imaging::Bitmap& image, EnvironmentMaps& maps) {
    std::size_t bytes = 0;
    GLuint equirect = uploadTexture(image, TextureCache::Use::color, &bytes);
    glBindTexture(GL_TEXTURE_2D, equirect);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A face a quarter of the image's width keeps its detail; more would only cost precomputation time.
    int size = 16;
    while (size * 2 <= std::min(kMaxSkySize, std::max(16, image.width() / 4)))
        size *= 2;
    maps.sky = makeCube(size, true);
    skySize_ = size;

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glBindVertexArray(vertexArray_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    toCube_.program->use();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, equirect);
    drawFaces(maps.sky, size, 0, toCube_);
    glDeleteTextures(1, &equirect);
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
}

void EnvironmentBaker::makeLighting(EnvironmentMaps& maps) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glBindVertexArray(vertexArray_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);

    GLint skySize = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &skySize);
    maps.irradiance = makeCube(kIrradianceSize, false);
    // Making a cube binds it: the sky goes back on the unit the filters read from.
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);
    irradiance_.program->use();
    // The cosine spreads any light over half the sphere: a level of 16-texel faces is detailed enough.
    const int irradianceSource = std::min(skySize, kIrradianceSourceSize);
    setUniform(irradiance_.sourceLod, std::log2(static_cast<float>(skySize) / static_cast<float>(irradianceSource)));
    setUniform(irradiance_.sourceSize, static_cast<float>(irradianceSource));
    drawFaces(maps.irradiance, kIrradianceSize, 0, irradiance_);

    maps.prefiltered = makeCube(kPrefilterSize, true);
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.prefiltered);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, kPrefilterLevels - 1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);
    prefilter_.program->use();
    setUniform(prefilter_.sourceSize, static_cast<float>(skySize));
    for (int level = 0; level < kPrefilterLevels; ++level) {
        setUniform(prefilter_.roughness, static_cast<float>(level) / static_cast<float>(kPrefilterLevels - 1));
        drawFaces(maps.prefiltered, kPrefilterSize >> level, level, prefilter_);
    }
    maps.prefilterLevels = kPrefilterLevels;
    maps.lightingReady = true;
}

unsigned EnvironmentBaker::brdfTable() {
    if (brdfTable_) return brdfTable_;
    glGenTextures(1, &brdfTable_);
    glBindTexture(GL_TEXTURE_2D, brdfTable_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBRDFSize, kBRDFSize, 0, GL_RG, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, brdfTable_, 0);
    glBindVertexArray(vertexArray_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, kBRDFSize, kBRDFSize);
    brdf_.program->use();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    return brdfTable_;
}

const EnvironmentMaps* EnvironmentBaker::maps(const imaging::BitmapPtr& image, bool lighting) {
    if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
    auto found = cache_.find(image.get());
    if (found != cache_.end() && found->second.image.lock() != image) {
        cache_.erase(found);
        found = cache_.end();
    }
    if (found == cache_.end()) {
        Entry entry;
        entry.image = image;
        entry.maps = std::make_unique<EnvironmentMaps>();
        makeSky(*image, *entry.maps);
        found = cache_.emplace(image.get(), std::move(entry)).first;
    }
    if (lighting && !found->second.maps->lightingReady) {
        brdfTable();
        makeLighting(*found->second.maps);
    }
    return found->second.maps.get();
}

void EnvironmentBaker::purge() {
    for (auto it = cache_.begin(); it != cache_.end();) {
        it = it->second.image.expired() ? cache_.erase(it) : std::next(it);
    }
}

} // namespace platform::render::detail
