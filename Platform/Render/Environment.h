// Engine internals of the renderer (namespace detail): image-based lighting from an equirectangular image: the sky
// cube, the diffuse irradiance cube, the prefiltered specular cube and the shared BRDF table, kept per image
// identity. They are baked on the GL thread when asked for, or, for a view that must not wait, on a worker of their
// own (in an offscreen context, read back and uploaded here once done); either way, with a cache folder, a bake is
// first looked for in its file there and kept there after.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Render/EnvironmentCache.h"

namespace platform::render::detail {

class GLProgram;

struct EnvironmentMaps {
    unsigned sky = 0;         // cube with mipmaps, the image resampled
    unsigned irradiance = 0;  // small cube: cosine-weighted incoming light
    unsigned prefiltered = 0; // cube whose mip levels hold the GGX-filtered sky from roughness 0 to 1
    int prefilterLevels = 0;
    bool lightingReady = false;
    // Light of one colour everywhere, shown while the image's own maps are baked: no sky, its own BRDF table.
    bool standIn = false;

    EnvironmentMaps() = default;
    ~EnvironmentMaps();
    EnvironmentMaps(const EnvironmentMaps&) = delete;
    EnvironmentMaps& operator=(const EnvironmentMaps&) = delete;
};

struct EnvironmentBakeOptions {
    // Bake on a worker: maps() answers a stand-in, and whenBaked runs on the main queue once the bake can be had;
    // the next maps() uploads it.
    bool inBackground = false;
    // Where bakes are kept between runs; empty for nowhere.
    std::filesystem::path cacheFolder;
    std::function<void()> whenBaked;
};

// Makes and keeps environment maps; used with its context current. The direction d of the image is the texel
// at u = 0.5 + atan2(d.x, -d.z) / 2 pi, v = acos(d.y) / pi (top row up, centre looking down -z).
class EnvironmentBaker {
public:
    EnvironmentBaker();
    // Cancels its background bakes.
    ~EnvironmentBaker();
    EnvironmentBaker(const EnvironmentBaker&) = delete;
    EnvironmentBaker& operator=(const EnvironmentBaker&) = delete;

    // The maps of an image, made on first use; with lighting false only the sky cube is needed (a background).
    // Baking in the background, a stand-in without a sky until the bake is in.
    const EnvironmentMaps* maps(const imaging::BitmapPtr& image, bool lighting,
                                const EnvironmentBakeOptions& options = {});
    unsigned brdfTable();
    // The BRDF table to light with those maps: an approximation of it for a stand-in, so that nothing is baked.
    unsigned brdfTableFor(const EnvironmentMaps& maps);
    // The light shown while an image is baked: the image's mean radiance (each texel by its solid angle) from
    // every direction, in one-texel cubes.
    std::unique_ptr<EnvironmentMaps> standIn(const imaging::Bitmap& image);
    // Deletes the maps of images that no longer exist.
    void purge();
    std::size_t size() const { return cache_.size(); }
    // How many background bakes have not been taken up yet.
    std::size_t backgroundBakes() const { return pending_.size(); }

    // The whole bake of an image, made in this context and read back; none once cancelled answers true (it is
    // asked between faces).
    std::optional<BakedEnvironment> bake(const imaging::Bitmap& image, const std::function<bool()>& cancelled = {});
    // What maps with their lighting, and the BRDF table, hold now.
    BakedEnvironment readBack(const EnvironmentMaps& maps);
    // Textures from a bake (and the BRDF table from it, when this baker has none yet).
    std::unique_ptr<EnvironmentMaps> upload(const BakedEnvironment& baked);

    struct Pending;

private:
    struct Entry {
        std::weak_ptr<const imaging::Bitmap> image;
        std::unique_ptr<EnvironmentMaps> maps;
    };
    const EnvironmentMaps* keep(const imaging::BitmapPtr& image, std::unique_ptr<EnvironmentMaps> maps);
    // The bake of an image once the worker has it in, else its stand-in (the worker is started on the first call).
    const EnvironmentMaps* takeBackgroundBake(const imaging::BitmapPtr& image, const EnvironmentBakeOptions& options);
    const EnvironmentMaps* bakeWithCache(const imaging::BitmapPtr& image, const std::filesystem::path& folder);
    // Drops the background bake of an image, and its stand-in.
    void forget(const imaging::Bitmap* image);
    void makePrograms();
    bool makeSky(const imaging::Bitmap& image, EnvironmentMaps& maps, const std::function<bool()>& cancelled = {});
    bool makeLighting(EnvironmentMaps& maps, const std::function<bool()>& cancelled = {});
    // A face program with its uniforms, looked up once.
    struct FaceProgram {
        std::unique_ptr<GLProgram> program;
        int face = -1, source = -1, sourceLod = -1, sourceSize = -1, roughness = -1;
    };
    static FaceProgram faceProgram(const char* fragment);
    // Draws the six faces of a cube's level side by side into the atlas and copies them into the cube.
    bool drawFaces(unsigned cube, int size, int level, const FaceProgram& program,
                   const std::function<bool()>& cancelled);

    std::map<const imaging::Bitmap*, Entry> cache_;
    std::map<const imaging::Bitmap*, std::shared_ptr<Pending>> pending_;
    std::map<const imaging::Bitmap*, std::unique_ptr<EnvironmentMaps>> standIns_; // of the pending bakes
    unsigned approximateBRDF_ = 0;
    FaceProgram toCube_, irradiance_, prefilter_, brdf_;
    unsigned brdfTable_ = 0;
    unsigned framebuffer_ = 0;
    unsigned vertexArray_ = 0;
    unsigned atlas_ = 0; // half float RGBA, atlasSide_ x 6 across, atlasSide_ high
    int atlasSide_ = 0;
};

} // namespace platform::render::detail
