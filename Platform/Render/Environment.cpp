#include "Platform/Render/Environment.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Operation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Render/GLProgram.h"
#include "Platform/Render/OffscreenContext.h"
#include "Platform/Render/ShaderSources.h"
#include "Platform/Render/TextureCache.h"

namespace platform::render::detail {

namespace {

constexpr int kIrradianceSourceSize = 16;

const std::string kVersion = "#version 330 core\n";

void setCubeParameters(int levels) {
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, levels - 1);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap, GL_CLAMP_TO_EDGE);
    }
}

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
    setCubeParameters(levels);
    return cube;
}

// A cube of the levels given (size halving from the first), as half floats face after face.
unsigned uploadCube(int size, const std::vector<std::vector<std::uint16_t>>& levels) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const int s = std::max(1, size >> level);
        const std::size_t faceValues = cubeLevelValues(s) / 6;
        for (int face = 0; face < 6; ++face) {
            glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), static_cast<GLint>(level),
                         GL_RGBA16F, s, s, 0, GL_RGBA, GL_HALF_FLOAT, levels[level].data() + faceValues * face);
        }
    }
    setCubeParameters(static_cast<int>(levels.size()));
    return cube;
}

std::vector<std::uint16_t> readCubeLevel(unsigned cube, int size, int level) {
    std::vector<std::uint16_t> values(cubeLevelValues(size));
    const std::size_t faceValues = values.size() / 6;
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        glGetTexImage(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, GL_RGBA, GL_HALF_FLOAT,
                      values.data() + faceValues * face);
    }
    return values;
}

// The nearest half float of a finite value (no subnormal halves: they round to zero).
std::uint16_t toHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7fffff;
    if (exponent <= 0) return sign;
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7bff);
    std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fff;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half; // may carry into the exponent, as it should
    return static_cast<std::uint16_t>(sign | std::min<std::uint32_t>(half, 0x7bff));
}

float linearComponent(const imaging::Bitmap& image, const std::uint8_t* pixel, int channel) {
    float value = 0;
    switch (image.componentType()) {
    case imaging::ComponentType::Float32:
        std::memcpy(&value, pixel + 4 * channel, 4);
        return std::isfinite(value) ? std::max(value, 0.0f) : 0.0f;
    case imaging::ComponentType::UInt16: {
        std::uint16_t v;
        std::memcpy(&v, pixel + 2 * channel, 2);
        value = static_cast<float>(v) / 65535.0f;
        break;
    }
    case imaging::ComponentType::UInt8:
        value = static_cast<float>(pixel[channel]) / 255.0f;
        break;
    }
    if (image.colorModel() == imaging::ColorModel::linearGrey) return value;
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

// The radiance of an equirectangular image averaged over the sphere (rows weighted by their solid angle).
std::array<float, 3> meanRadiance(const imaging::Bitmap& image) {
    const int grey = image.channels() < 3;
    // Every few texels are enough for a mean; the stand-in is made on the GL thread.
    const int stepX = std::max(1, image.width() / 256), stepY = std::max(1, image.height() / 128);
    double sum[3] = {0, 0, 0}, weights = 0;
    for (int y = stepY / 2; y < image.height(); y += stepY) {
        const double weight = std::sin(3.14159265358979 * (y + 0.5) / image.height());
        const std::uint8_t* row = image.row(y);
        for (int x = stepX / 2; x < image.width(); x += stepX) {
            const std::uint8_t* pixel = row + image.bytesPerPixel() * static_cast<std::size_t>(x);
            for (int c = 0; c < 3; ++c)
                sum[c] += weight * linearComponent(image, pixel, grey ? 0 : c);
            weights += weight;
        }
    }
    if (weights <= 0) return {0, 0, 0};
    return {static_cast<float>(sum[0] / weights), static_cast<float>(sum[1] / weights),
            static_cast<float>(sum[2] / weights)};
}

void setBRDFParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The bakes that run off the GL thread, one at a time, for the whole process (ended before the program exits).
foundation::OperationQueue& backgroundQueue() {
    static foundation::OperationQueue* queue = [] {
        auto* made = new foundation::OperationQueue("environment bakes");
        made->setMaxConcurrentOperationCount(1);
        made->keepForTheProcess();
        return made;
    }();
    return *queue;
}

} // namespace

// A background bake as its baker and its worker share it.
struct EnvironmentBaker::Pending {
    std::weak_ptr<const imaging::Bitmap> image;
    std::mutex mutex;
    std::optional<BakedEnvironment> result; // none when the worker could not bake
    // Set on the main queue once the worker is done: frames take the bake up only from then on, so that the
    // frames of one turn of the main loop all show the same.
    bool delivered = false;
    // Set on the main thread when its baker no longer wants it: the worker stops, and nobody is called back.
    std::atomic<bool> abandoned{false};
    std::weak_ptr<foundation::Operation> operation;

    void abandon() {
        abandoned = true;
        if (auto running = operation.lock()) running->cancel();
    }
};

namespace {

// Reads the bake from its file, else bakes it in an offscreen context of its own and keeps the file; the result
// waits in the shared state, and whenBaked goes to the main queue. A cancelled bake leaves nothing.
class BackgroundBake : public foundation::Operation {
public:
    BackgroundBake(imaging::BitmapPtr image, std::filesystem::path folder,
                   std::shared_ptr<EnvironmentBaker::Pending> pending, std::function<void()> whenBaked)
        : image_(std::move(image)), folder_(std::move(folder)), pending_(std::move(pending)),
          whenBaked_(std::move(whenBaked)) {}

    void main() override {
        std::optional<BakedEnvironment> baked;
        try {
            baked = run();
        } catch (const std::exception&) {
            baked.reset();
        }
        image_.reset();
        if (stopped()) return;
        {
            std::lock_guard lock(pending_->mutex);
            pending_->result = std::move(baked);
        }
        foundation::MainQueue::async([pending = pending_, whenBaked = whenBaked_] {
            if (pending->abandoned) return;
            {
                std::lock_guard lock(pending->mutex);
                pending->delivered = true;
            }
            if (whenBaked) whenBaked();
        });
    }

private:
    bool stopped() const { return isCancelled() || pending_->abandoned; }

    std::optional<BakedEnvironment> run() {
        const EnvironmentFileCache files(folder_);
        const std::uint64_t key = environmentKey(*image_);
        if (auto cached = files.read(key)) return cached;
        if (stopped()) return std::nullopt;
        auto context = OffscreenContext::create();
        if (!context) return std::nullopt;
        std::optional<BakedEnvironment> baked;
        {
            EnvironmentBaker baker;
            baked = baker.bake(*image_, [this] { return stopped(); });
        }
        context.reset();
        if (baked && !stopped()) files.write(key, *baked);
        return baked;
    }

    imaging::BitmapPtr image_;
    std::filesystem::path folder_;
    std::shared_ptr<EnvironmentBaker::Pending> pending_;
    std::function<void()> whenBaked_;
};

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
    glGenFramebuffers(1, &framebuffer_);
    glGenVertexArrays(1, &vertexArray_);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

EnvironmentBaker::~EnvironmentBaker() {
    for (auto& [image, pending] : pending_)
        pending->abandon();
    cache_.clear();
    standIns_.clear();
    if (brdfTable_) glDeleteTextures(1, &brdfTable_);
    if (approximateBRDF_) glDeleteTextures(1, &approximateBRDF_);
    if (atlas_) glDeleteTextures(1, &atlas_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
}

// The programs are compiled when something is first baked here: a baker whose maps come from elsewhere needs none.
void EnvironmentBaker::makePrograms() {
    if (toCube_.program) return;
    toCube_ = faceProgram(shaders::equirectToCubeFragment);
    irradiance_ = faceProgram(shaders::irradianceFragment);
    prefilter_ = faceProgram(shaders::prefilterFragment);
    brdf_ = faceProgram(shaders::brdfFragment);
}

// The six faces go side by side into one picture, each in a square of at least a software GL's tile (64 texels),
// so that its threads draw them all at once rather than face after face; each is then copied into its face.
bool EnvironmentBaker::drawFaces(unsigned cube, int size, int level, const FaceProgram& program,
                                 const std::function<bool()>& cancelled) {
    constexpr int kTile = 64;
    const int side = std::max(size, kTile);
    if (side > atlasSide_) {
        if (atlas_) glDeleteTextures(1, &atlas_);
        glGenTextures(1, &atlas_);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 6 * side, side, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        atlasSide_ = side;
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas_, 0);
    for (int face = 0; face < 6; ++face) {
        glViewport(face * atlasSide_, 0, size, size);
        setUniform(program.face, face);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The source stays bound on unit 0; the copies go through unit 1.
    glActiveTexture(GL_TEXTURE1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face)
        glCopyTexSubImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, 0, 0, face * atlasSide_,
                            0, size, size);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(bound));
    glActiveTexture(GL_TEXTURE0);
    // Waiting for each level lets a cancelled bake stop within one level's work.
    if (cancelled) {
        glFinish();
        if (cancelled()) return false;
    }
    return true;
}

bool EnvironmentBaker::makeSky(const imaging::Bitmap& image, EnvironmentMaps& maps,
                               const std::function<bool()>& cancelled) {
    makePrograms();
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

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glBindVertexArray(vertexArray_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    toCube_.program->use();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, equirect);
    const bool drawn = drawFaces(maps.sky, size, 0, toCube_, cancelled);
    glDeleteTextures(1, &equirect);
    if (!drawn) return false;
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    return true;
}

bool EnvironmentBaker::makeLighting(EnvironmentMaps& maps, const std::function<bool()>& cancelled) {
    makePrograms();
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
    if (!drawFaces(maps.irradiance, kIrradianceSize, 0, irradiance_, cancelled)) return false;

    maps.prefiltered = makeCube(kPrefilterSize, true);
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.prefiltered);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, kPrefilterLevels - 1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);
    prefilter_.program->use();
    setUniform(prefilter_.sourceSize, static_cast<float>(skySize));
    for (int level = 0; level < kPrefilterLevels; ++level) {
        setUniform(prefilter_.roughness, static_cast<float>(level) / static_cast<float>(kPrefilterLevels - 1));
        if (!drawFaces(maps.prefiltered, kPrefilterSize >> level, level, prefilter_, cancelled)) return false;
    }
    maps.prefilterLevels = kPrefilterLevels;
    maps.lightingReady = true;
    return true;
}

unsigned EnvironmentBaker::brdfTable() {
    if (brdfTable_) return brdfTable_;
    makePrograms();
    glGenTextures(1, &brdfTable_);
    glBindTexture(GL_TEXTURE_2D, brdfTable_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBRDFSize, kBRDFSize, 0, GL_RG, GL_FLOAT, nullptr);
    setBRDFParameters();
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

std::unique_ptr<EnvironmentMaps> EnvironmentBaker::standIn(const imaging::Bitmap& image) {
    const auto mean = meanRadiance(image);
    const std::vector<std::uint16_t> texel = {toHalf(mean[0]), toHalf(mean[1]), toHalf(mean[2]), toHalf(1.0f)};
    std::vector<std::uint16_t> faces;
    for (int face = 0; face < 6; ++face)
        faces.insert(faces.end(), texel.begin(), texel.end());
    auto maps = std::make_unique<EnvironmentMaps>();
    maps->irradiance = uploadCube(1, {faces});
    maps->prefiltered = uploadCube(1, {faces});
    maps->prefilterLevels = 1;
    maps->lightingReady = true;
    maps->standIn = true;
    return maps;
}

unsigned EnvironmentBaker::brdfTableFor(const EnvironmentMaps& maps) {
    if (!maps.standIn || brdfTable_) return brdfTable();
    if (approximateBRDF_) return approximateBRDF_;
    // Karis's fit of the table (scale and bias of F0 by n.v and roughness), in the table's own layout.
    std::vector<std::uint16_t> table(std::size_t(kBRDFSize) * kBRDFSize * 2);
    for (int j = 0; j < kBRDFSize; ++j) {
        const float roughness = (static_cast<float>(j) + 0.5f) / kBRDFSize;
        for (int i = 0; i < kBRDFSize; ++i) {
            const float nv = (static_cast<float>(i) + 0.5f) / kBRDFSize;
            const float r[4] = {roughness * -1.0f + 1.0f, roughness * -0.0275f + 0.0425f, roughness * -0.572f + 1.04f,
                                roughness * 0.022f - 0.04f};
            const float a004 = std::min(r[0] * r[0], std::exp2(-9.28f * nv)) * r[0] + r[1];
            const std::size_t at = (std::size_t(j) * kBRDFSize + std::size_t(i)) * 2;
            table[at] = toHalf(std::clamp(-1.04f * a004 + r[2], 0.0f, 1.0f));
            table[at + 1] = toHalf(std::clamp(1.04f * a004 + r[3], 0.0f, 1.0f));
        }
    }
    glGenTextures(1, &approximateBRDF_);
    glBindTexture(GL_TEXTURE_2D, approximateBRDF_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBRDFSize, kBRDFSize, 0, GL_RG, GL_HALF_FLOAT, table.data());
    setBRDFParameters();
    return approximateBRDF_;
}

std::optional<BakedEnvironment> EnvironmentBaker::bake(const imaging::Bitmap& image,
                                                       const std::function<bool()>& cancelled) {
    if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
    EnvironmentMaps maps;
    if (!makeSky(image, maps, cancelled) || !makeLighting(maps, cancelled)) return std::nullopt;
    brdfTable();
    return readBack(maps);
}

BakedEnvironment EnvironmentBaker::readBack(const EnvironmentMaps& maps) {
    BakedEnvironment baked;
    glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sky);
    GLint skySize = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &skySize);
    baked.skySize = skySize;
    for (int level = 0, s = skySize; s >= 1; ++level, s /= 2)
        baked.sky.push_back(readCubeLevel(maps.sky, s, level));
    if (!maps.lightingReady) return baked;
    baked.irradiance = readCubeLevel(maps.irradiance, kIrradianceSize, 0);
    for (int level = 0; level < kPrefilterLevels; ++level)
        baked.prefiltered.push_back(readCubeLevel(maps.prefiltered, kPrefilterSize >> level, level));
    baked.brdf.resize(std::size_t(kBRDFSize) * kBRDFSize * 2);
    glBindTexture(GL_TEXTURE_2D, brdfTable());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_HALF_FLOAT, baked.brdf.data());
    return baked;
}

std::unique_ptr<EnvironmentMaps> EnvironmentBaker::upload(const BakedEnvironment& baked) {
    if (!baked.isComplete()) return nullptr;
    auto maps = std::make_unique<EnvironmentMaps>();
    maps->sky = uploadCube(baked.skySize, baked.sky);
    maps->irradiance = uploadCube(kIrradianceSize, {baked.irradiance});
    maps->prefiltered = uploadCube(kPrefilterSize, baked.prefiltered);
    maps->prefilterLevels = kPrefilterLevels;
    maps->lightingReady = true;
    if (!brdfTable_) {
        glGenTextures(1, &brdfTable_);
        glBindTexture(GL_TEXTURE_2D, brdfTable_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBRDFSize, kBRDFSize, 0, GL_RG, GL_HALF_FLOAT, baked.brdf.data());
        setBRDFParameters();
    }
    return maps;
}

const EnvironmentMaps* EnvironmentBaker::keep(const imaging::BitmapPtr& image, std::unique_ptr<EnvironmentMaps> maps) {
    if (!maps) return nullptr;
    Entry& entry = cache_[image.get()];
    entry.image = image;
    entry.maps = std::move(maps);
    return entry.maps.get();
}

const EnvironmentMaps* EnvironmentBaker::bakeWithCache(const imaging::BitmapPtr& image,
                                                       const std::filesystem::path& folder) {
    const EnvironmentFileCache files(folder);
    const std::uint64_t key = environmentKey(*image);
    if (auto cached = files.read(key))
        if (auto maps = upload(*cached)) return keep(image, std::move(maps));
    auto maps = std::make_unique<EnvironmentMaps>();
    makeSky(*image, *maps);
    makeLighting(*maps);
    brdfTable();
    files.write(key, readBack(*maps));
    return keep(image, std::move(maps));
}

const EnvironmentMaps* EnvironmentBaker::takeBackgroundBake(const imaging::BitmapPtr& image,
                                                            const EnvironmentBakeOptions& options) {
    auto found = pending_.find(image.get());
    if (found == pending_.end()) {
        auto pending = std::make_shared<Pending>();
        pending->image = image;
        auto operation = std::make_shared<BackgroundBake>(image, options.cacheFolder, pending, options.whenBaked);
        pending->operation = operation;
        pending_.emplace(image.get(), pending);
        backgroundQueue().addOperation(operation);
        return standIns_.insert_or_assign(image.get(), standIn(*image)).first->second.get();
    }
    auto standing = standIns_.find(image.get());
    const EnvironmentMaps* meanwhile = standing != standIns_.end() ? standing->second.get() : nullptr;
    std::optional<BakedEnvironment> result;
    {
        std::lock_guard lock(found->second->mutex);
        if (!found->second->delivered) return meanwhile;
        result = std::move(found->second->result);
    }
    forget(image.get());
    if (result)
        if (auto maps = upload(*result)) return keep(image, std::move(maps));
    // No worker could bake it: it is baked here after all.
    EnvironmentBakeOptions here = options;
    here.inBackground = false;
    return maps(image, true, here);
}

const EnvironmentMaps* EnvironmentBaker::maps(const imaging::BitmapPtr& image, bool lighting,
                                              const EnvironmentBakeOptions& options) {
    if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
    auto found = cache_.find(image.get());
    if (found != cache_.end() && found->second.image.lock() != image) {
        cache_.erase(found);
        found = cache_.end();
    }
    // A bake for an image that was at this address before is of no use.
    if (auto pending = pending_.find(image.get()); pending != pending_.end() && pending->second->image.lock() != image)
        forget(image.get());
    EnvironmentMaps* made = found != cache_.end() ? found->second.maps.get() : nullptr;
    if (made && made->lightingReady) {
        // Baked here while a worker was still at it: its bake is not needed.
        forget(image.get());
    }
    if (made && (!lighting || made->lightingReady)) return made;
    if (options.inBackground) return takeBackgroundBake(image, options);
    if (lighting && !options.cacheFolder.empty() && !made) return bakeWithCache(image, options.cacheFolder);
    if (!made) {
        auto maps = std::make_unique<EnvironmentMaps>();
        makeSky(*image, *maps);
        made = maps.get();
        keep(image, std::move(maps));
    }
    if (lighting && !made->lightingReady) {
        brdfTable();
        makeLighting(*made);
    }
    return made;
}

void EnvironmentBaker::purge() {
    for (auto it = cache_.begin(); it != cache_.end();) {
        it = it->second.image.expired() ? cache_.erase(it) : std::next(it);
    }
    std::vector<const imaging::Bitmap*> gone;
    for (const auto& [image, pending] : pending_) {
        if (pending->image.expired()) gone.push_back(image);
    }
    for (const imaging::Bitmap* image : gone)
        forget(image);
}

void EnvironmentBaker::forget(const imaging::Bitmap* image) {
    if (auto pending = pending_.find(image); pending != pending_.end()) {
        pending->second->abandon();
        pending_.erase(pending);
    }
    standIns_.erase(image);
}

} // namespace platform::render::detail
