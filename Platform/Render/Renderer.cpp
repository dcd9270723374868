/*
 * Draws a scene into whichever framebuffer is bound when draw() is called. Under the transaction
 * lock draw() collects a Frame; with the lock released it resolves images, prepares environment
 * maps, paints the backdrop, draws the items into an intermediate target and tone maps that into
 * the caller's framebuffer. Renderer::Impl owns the GL programs and caches that outlive a frame;
 * beginFrame() purges the caches and advances the frame number by which use is judged. A
 * FrameStamp of the last completed frame lets renderIfChanged() skip an identical one. The GL
 * context has to be current for creation, drawing and destruction.
 */
#include "Platform/Render/Renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Render/Environment.h"
#include "Platform/Render/Frame.h"
#include "Platform/Render/FrameTargets.h"
#include "Platform/Render/GLProgram.h"
#include "Platform/Render/MeshCache.h"
#include "Platform/Render/MeshProgram.h"
#include "Platform/Render/RasterState.h"
#include "Platform/Render/RenderMath.h"
#include "Platform/Render/SamplerCache.h"
#include "Platform/Render/ShaderSources.h"
#include "Platform/Render/TessellationCache.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

namespace platform::render {

using namespace detail;
using scene::Value;

namespace {

const std::string kFullscreenVersion = "#version 330 core\n";

// A program that draws one triangle over the viewport.
std::unique_ptr<GLProgram> fullscreenProgram(const char* fragment, const std::string& defines = {}) {
    return std::make_unique<GLProgram>(GLProgram::Stages{shaders::stage(kFullscreenVersion, shaders::fullscreenVertex),
                                                         {},
                                                         {},
                                                         shaders::stage(kFullscreenVersion, fragment, defines),
                                                         {}});
}

// Members initialise in the order they are declared, so program has to stay first: the uniform
// locations below are looked up in it.
struct SkyProgram {
    std::unique_ptr<GLProgram> program = fullscreenProgram(shaders::skyFragment);
    GLint inverseViewProjection = program->uniform("uInverseViewProjection");
    GLint intensity = program->uniform("uIntensity");
};

struct ToneMapProgram {
    explicit ToneMapProgram(bool multisampled)
        : program(fullscreenProgram(shaders::toneMapFragment, multisampled ? "#define MULTISAMPLE\n" : "")) {}
    std::unique_ptr<GLProgram> program;
    GLint samples = program->uniform("uSamples");
    GLint hdr = program->uniform("uHDR");
    GLint exposure = program->uniform("uExposure");
    GLint premultipliedOutput = program->uniform("uPremultipliedOutput");
};

// What a frame showed, beyond the scene objects (whose changes are counted): a frame with the same stamp shows the
// same picture.
struct FrameStamp {
    std::uint64_t changes = 0;
    // Scene and camera node count by address alone; nothing is read through these pointers, and
    // the stamp keeps neither alive.
    const scene::Scene* scene = nullptr;
    const scene::Node* pointOfView = nullptr;
    int width = 0, height = 0;
    RendererOptions options;
    // Held as collected values and not as references to nodes, so a camera or light that moved
    // makes the stamps differ.
    ViewSetup view;
    std::vector<LightData> lights;
    std::vector<std::pair<int, std::array<float, 3>>> ambientLights;
    // Drawn while implicit animations ran: what they show changes with no change counted, so such a frame never
    // stands for the next.
    bool animating = false;

    friend bool operator==(const FrameStamp&, const FrameStamp&) = default;
};

// The frame as a picture without the live view's aids shows it.
void leaveOutViewAids(Frame& frame, const RendererOptions::WithoutViewAids& aids) {
    frame.view.wantsHDR = false;
    // A colour with zero alpha makes resolveImages() skip the background image, so no sky is drawn
    // and the frame clears to transparent.
    frame.backgroundContents = Value(foundation::Color::grey(0, 0));
    std::erase_if(frame.items, [&](const DrawItem& item) {
        return std::find(aids.leftOut.begin(), aids.leftOut.end(), item.geometry) != aids.leftOut.end();
    });
    for (DrawItem& item : frame.items) {
        if (!item.tessellator || !item.tessellator->isAdaptive || !item.tessellator->isScreenSpace) continue;
        if (std::find(aids.fixedFactors.begin(), aids.fixedFactors.end(), item.geometry) == aids.fixedFactors.end())
            continue;
        item.tessellator->isAdaptive = false;
        item.tessellator->isScreenSpace = false;
        item.tessellator->edgeTessellationFactor = aids.tessellationFactor;
        item.tessellator->insideTessellationFactor = aids.tessellationFactor;
    }
}

// What the frame shows behind its items: the colour it clears to, or the sky cube it draws.
struct Backdrop {
    std::array<float, 4> clear{0, 0, 0, 0};
    // Borrowed from the EnvironmentBaker for this frame; beginFrame() purges the baker before the
    // pointer is taken.
    const EnvironmentMaps* sky = nullptr;
};

} // namespace

// Holds the GL objects that live from frame to frame, apart from the texture cache, which Renderer
// owns and passes in.
class Renderer::Impl {
public:
    explicit Impl(const RendererCapabilities& capabilities) : caps(capabilities) {
        // Tessellation stages belong to core GLSL from 4.00, so a context below major version 4
        // stays at 330 even if it reports tessellation.
        glslVersion =
            capabilities.tessellation && capabilities.majorVersion >= 4 ? "#version 400 core\n" : "#version 330 core\n";
        // A core profile draws nothing without a vertex array bound. This one has no attributes,
        // since the fullscreen triangle is drawn from vertex numbers alone.
        glGenVertexArrays(1, &fullscreenArray);
        // Asked only where tessellation exists, because other contexts know no such query; there
        // maxTessLevel keeps its 64.
        if (caps.tessellation) glGetIntegerv(GL_MAX_TESS_GEN_LEVEL, &maxTessLevel);
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    }

    ~Impl() {
        tessellated.clear();
        meshes.clear();
        environments.reset();
        glDeleteVertexArrays(1, &fullscreenArray);
    }

    // maps: the slots with maps of the material drawn (MeshProgram::mapSlots).
    const MeshProgram& meshProgram(bool tessellated, scene::TessellationPartitionMode partition, bool records = false,
                                   unsigned maps = 0) {
        // Key 0 is the plain program, whatever partition and records say. Tessellating ones start
        // at 1 and recording adds 8, so a partition mode of value 2 gives 3, or 11 when recording;
        // the numbers stay apart while the modes are below 8.
        const int variant = tessellated ? 1 + static_cast<int>(partition) + (records ? 8 : 0) : 0;
        const std::pair<int, unsigned> key{variant, maps};
        auto found = meshPrograms.find(key);
        if (found != meshPrograms.end()) return *found->second;
        auto program = std::make_unique<MeshProgram>(glslVersion, tessellated, partition, records, maps);
        // The map owns each program through a pointer and drops none before destruction, so the
        // returned reference stays valid and useProgram() may compare programs by address.
        return *meshPrograms.emplace(key, std::move(program)).first->second;
    }

    EnvironmentBaker& baker() {
        if (!environments) environments = std::make_unique<EnvironmentBaker>();
        return *environments;
    }

    // Frees what belongs to images and geometries that are gone, and starts the frame's count.
    void beginFrame(TextureCache& textures) {
        textures.purge();
        meshes.purge();
        // Passes the number before it is raised, which is the one the last frame gave its meshes
        // in drawPatches().
        tessellated.purge(frameNumber);
        if (environments) environments->purge();
        // Raised before images resolve, since resolveImage() marks files with the new number and
        // forgetUnusedFiles() keeps only those.
        ++frameNumber;
    }

    // The image that contents name, after the scene lock is released: a bitmap as it is; else what the resolver
    // makes of it; else, for an absolute path or file URL, the file decoded once and kept while frames use it.
    imaging::BitmapPtr resolveImage(const Value& contents, const ImageResolver& resolver) {
        if (auto bitmap = contents.bitmap()) return bitmap;
        if (contents.isNone() || contents.color() || contents.number()) return nullptr;
        // A resolver's answer is final: when it returns null, the path is not tried as a file.
        if (resolver) return resolver(contents);
        std::string path;
        if (const auto* text = contents.text()) path = *text;
        if (const auto* url = contents.url(); url && url->isFileURL()) path = url->path();
        if (path.empty() || path.front() != '/') return nullptr;
        auto found = decodedFiles.find(path);
        if (found != decodedFiles.end()) {
            found->second.lastFrame = frameNumber;
            return found->second.bitmap;
        }
        imaging::BitmapPtr bitmap;
        try {
            bitmap = imaging::decodeImageFile(path);
        } catch (const std::exception&) {
            bitmap = nullptr; // an unreadable image draws as an empty slot, and is not retried every frame
        }
        // A failure is kept as null like any bitmap and marked with the frame. Once a frame passes
        // without asking for the path, the entry goes and the next request reads the file again.
        decodedFiles.emplace(path, DecodedFile{bitmap, frameNumber});
        return bitmap;
    }

    void resolveImages(Frame& frame, const ImageResolver& resolver) {
        frame.environmentImage = resolveImage(frame.environmentContents, resolver);
        // A background colour wins; prepareEnvironment() then uses it as the clear colour and no
        // sky is made.
        if (!frame.backgroundContents.color()) frame.backgroundImage = resolveImage(frame.backgroundContents, resolver);
        for (FrameMaterial& drawn : frame.materials) {
            for (const auto slot : scene::Material::allSlots()) {
                drawn.images[static_cast<std::size_t>(slot)] =
                    resolveImage(drawn.material->property(slot)->contents(), resolver);
            }
        }
    }

    // The environment's lighting maps and the background's sky, made before the frame's buffers are bound (making
    // them draws into framebuffers of their own).
    void prepareEnvironment(const Frame& frame, FrameLighting& lighting, Backdrop& backdrop,
                            const EnvironmentBakeOptions& bake) {
        if (frame.environmentImage) {
            lighting.environment = baker().maps(frame.environmentImage, true, bake);
            // The table is fetched only once the lighting maps are ready; before that
            // lighting.brdf keeps its initial value.
            if (lighting.environment && lighting.environment->lightingReady)
                lighting.brdf = baker().brdfTableFor(*lighting.environment);
        }
        if (const auto* color = frame.backgroundContents.color()) {
            const auto c = linearColor(*color);
            // Premultiplied like the items drawn over it: (1, 0.5, 0) at alpha 0.5 clears to (0.5,
            // 0.25, 0, 0.5).
            backdrop.clear = {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
        } else if (frame.backgroundImage) {
            backdrop.sky = baker().maps(frame.backgroundImage, false, bake);
        }
    }

    void drawBackdrop(const Frame& frame, const Backdrop& backdrop, int width, int height, int samples) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFramebuffer());
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        // glClear obeys the colour and depth masks, so both are opened first; a mask left closed
        // by earlier drawing would keep old contents.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(backdrop.clear[0], backdrop.clear[1], backdrop.clear[2], backdrop.clear[3]);
        glClearDepth(1.0);
        // The sky writes every sample, so its colour needs no clear first. Depth and stencil share one buffer:
        // clearing both (the stencil is unused) is a plain fill, where depth alone must keep the stencil bits.
        const bool drawsSky = backdrop.sky && backdrop.sky->sky;
        glClear(drawsSky ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                         : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        if (samples > 1) glEnable(GL_MULTISAMPLE);
        if (!drawsSky) return;

        if (!sky) {
            sky = std::make_unique<SkyProgram>();
            sky->program->use();
            // A sampler uniform keeps its value in the program, so unit 0 is set once.
            setUniform(sky->program->uniform("uSky"), 0);
        }
        sky->program->use();
        Transform rotation = frame.view.view;
        // Row 4 holds the translation. Without it the sky turns with the camera but never comes
        // nearer.
        rotation.m41 = rotation.m42 = rotation.m43 = 0;
        // A matrix that cannot be inverted falls back to the identity, so the shader still gets
        // defined values.
        const auto inv = inverse(rotation * frame.view.projection).value_or(Transform::identity());
        setMatrix4(sky->inverseViewProjection, glMatrix(inv).data());
        setUniform(sky->intensity, frame.backgroundIntensity);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, backdrop.sky->sky);
        glBindSampler(0, 0);
        // With the test off GL writes no depth either, so the cleared 1.0 stays behind the sky for
        // the items drawn next.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(fullscreenArray);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    void drawItems(const Frame& frame, const FrameLighting& lighting, TextureCache& textures,
                   const RendererOptions& options, int height) {
        const auto viewProjection = glMatrix(frame.view.viewProjection);
        const MeshProgram* current = nullptr;
        drawnPatches.clear();
        // drawBackdrop() may have turned both off for the sky. Blending stays on for opaque items
        // too: their factors come from rasterState().
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        for (const DrawItem& item : frame.items) {
            const auto& tessellator = item.tessellator;
            // A triangle budget rules out the GPU path, because the budget is applied by
            // subdivisionLevels() when the mesh is split on the CPU.
            const bool lowered = options.displacedTriangleBudget > 0;
            const bool gpuTessellation =
                tessellator && item.displaced && caps.tessellation && options.hardwareTessellation && !lowered;
            GpuMesh* base = meshes.mesh(item.geometry, 0);
            if (!base) continue;
            const GpuMesh::Range* baseRange = base->range(item.element);
            if (!baseRange || baseRange->count == 0) continue;
            // In a tessellated geometry an element of lines or points gets neither patches nor
            // levels: with GPU tessellation on, levels is 0 and the base mesh is drawn.
            const bool patches = gpuTessellation && baseRange->primitive == MeshPrimitive::triangles;
            // Where the GPU cannot tessellate, the mesh is split on the CPU instead.
            const int levels = tessellator && item.displaced && !gpuTessellation
                                   ? subdivisionLevels(*tessellator, *base, options.displacedTriangleBudget)
                                   : 0;
            GpuMesh* gpu = patches      ? meshes.patches(item.geometry)
                           : levels > 0 ? meshes.mesh(item.geometry, levels)
                                        : base;
            if (!gpu) continue;
            // Looked up again in the mesh that is really drawn, whose offsets and counts need not
            // be those of the base mesh.
            const GpuMesh::Range* range = gpu->range(item.element);
            if (!range || range->count == 0) continue;

            const FrameMaterial& material = frame.materials[item.material];
            const RasterState state =
                rasterState(*material.material, item.transparent, mirrors(item.world), item.opacity);
            if (patches) {
                drawPatches(frame, item, lighting, viewProjection, textures, *gpu, *range, state, height, current);
                continue;
            }
            const MeshProgram& program = meshProgram(false, scene::TessellationPartitionMode::integer, false,
                                                     MeshProgram::mapSlots(material, textures));
            useProgram(program, current);
            // Bound for each item, even under the same program, because the category mask that
            // goes with it can differ from item to item.
            program.bindFrame(frame, lighting, viewProjection, item.categoryBitMask);
            program.bindMaterial(material, textures, samplers);
            program.bindItem(item, range->primitive != MeshPrimitive::triangles);
            applyRasterState(state);
            drawRange(*gpu, *range, state);
        }
        // Back to GL's defaults for whoever draws next in this context.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glFrontFace(GL_CCW);
        glBlendEquation(GL_FUNC_ADD);
        // A bound sampler overrides the texture's own settings, so leaving one behind would change
        // how later drawing in this context reads its textures.
        for (int unit = 0; unit <= brdfUnit; ++unit)
            glBindSampler(static_cast<GLuint>(unit), 0);
    }

    static void useProgram(const MeshProgram& program, const MeshProgram*& current) {
        // Programs are compared by address; drawItems() passes one pointer through all its draws
        // so that neighbours with the same program switch only once.
        if (&program == current) return;
        program.use();
        current = &program;
    }

    // A displaced item tessellated on the GPU: drawn from the triangles its last tessellation left when nothing
    // they depend on has changed since; else tessellated, and those triangles kept from that draw.
    void drawPatches(const Frame& frame, const DrawItem& item, const FrameLighting& lighting,
                     const std::array<float, 16>& viewProjection, TextureCache& textures, const GpuMesh& patches,
                     const GpuMesh::Range& range, const RasterState& state, int height, const MeshProgram*& current) {
        const FrameMaterial& material = frame.materials[item.material];
        // Pixels covered by one unit at distance 1 in a perspective view: 90 degrees gives m22 =
        // 1, so 800 pixels of height give 400. The absolute value allows for a flipped projection.
        const auto pixelScale = static_cast<float>(std::abs(frame.view.projection.m22) * 0.5 * height);
        const scene::GeometryTessellator& tessellator = *item.tessellator;
        const unsigned maps = MeshProgram::mapSlots(material, textures);
        const MeshProgram& undisplaced = meshProgram(false, scene::TessellationPartitionMode::integer, false, maps);
        const MeshProgram& tessellating = meshProgram(true, tessellator.partitionMode, false, maps);
        // Binding the material makes its textures; which the tessellation reads is known only after.
        useProgram(tessellating, current);
        const DisplacementBinding displacement = tessellating.bindMaterial(material, textures, samplers);
        // Items may share a geometry but differ in transform, so each draw of an element gets its
        // own kept mesh: the first takes 0, the second 1.
        const int occurrence = drawnPatches[{item.geometry.get(), item.element}]++;
        TessellatedMesh& kept = tessellated.mesh(item.geometry.get(), item.element, occurrence);
        kept.use(tessellationInputs(patches, item.element, tessellator, glMatrix(item.world), viewProjection,
                                    pixelScale, maxTessLevel, displacement),
                 item.geometry, displacement.image, frameNumber);
        if (kept.ready()) {
            // The kept triangles are already tessellated, so the plain program draws them. The
            // material was bound for tessellating above and has to be bound again, since uniform
            // values belong to a program.
            useProgram(undisplaced, current);
            undisplaced.bindFrame(frame, lighting, viewProjection, item.categoryBitMask);
            undisplaced.bindMaterial(material, textures, samplers);
            undisplaced.drawUndisplaced();
            undisplaced.bindItem(item, false);
            applyRasterState(state);
            setCulling(state.firstPass);
            kept.draw();
            if (state.secondPass) {
                setCulling(*state.secondPass);
                kept.draw();
            }
            return;
        }
        const bool recording = kept.wantsRecording();
        const MeshProgram& drawing =
            recording ? meshProgram(true, tessellator.partitionMode, true, maps) : tessellating;
        // Recording needs a program variant of its own, so the material is bound once more for it;
        // otherwise the binding made for tessellating is reused.
        if (recording) {
            useProgram(drawing, current);
            drawing.bindMaterial(material, textures, samplers);
        }
        drawing.bindFrame(frame, lighting, viewProjection, item.categoryBitMask);
        drawing.bindItem(item, false);
        drawing.bindTessellation(tessellator, maxTessLevel, pixelScale);
        applyRasterState(state);
        glBindVertexArray(patches.vertexArray);
        glPatchParameteri(GL_PATCH_VERTICES, patchVertices);
        // Ranges count indices, while GL wants bytes: an offset of 6 becomes 24.
        const auto* offset =
            reinterpret_cast<const void*>(static_cast<std::size_t>(range.offset) * sizeof(std::uint32_t));
        setCulling(state.firstPass);
        // Only the first pass is recorded. The second sends the same patches and differs only in
        // culling, so recording it would just repeat the triangles.
        if (recording) kept.beginRecording();
        glDrawElements(GL_PATCHES, range.count, GL_UNSIGNED_INT, offset);
        if (recording) kept.endRecording();
        if (state.secondPass) {
            setCulling(*state.secondPass);
            glDrawElements(GL_PATCHES, range.count, GL_UNSIGNED_INT, offset);
        }
    }

    static void drawRange(const GpuMesh& gpu, const GpuMesh::Range& range, const RasterState& state) {
        glBindVertexArray(gpu.vertexArray);
        const GLenum primitive = range.primitive == MeshPrimitive::lines    ? GL_LINES
                                 : range.primitive == MeshPrimitive::points ? GL_POINTS
                                                                            : GL_TRIANGLES;
        const auto* offset =
            reinterpret_cast<const void*>(static_cast<std::size_t>(range.offset) * sizeof(std::uint32_t));
        setCulling(state.firstPass);
        glDrawElements(primitive, range.count, GL_UNSIGNED_INT, offset);
        // Set only for transparent dual-layer items, whose front faces now blend over the back
        // faces just drawn.
        if (state.secondPass) {
            setCulling(*state.secondPass);
            glDrawElements(primitive, range.count, GL_UNSIGNED_INT, offset);
        }
    }

    // Tone maps the scene's colour into the caller's framebuffer, averaging its samples on the way.
    void resolveAndToneMap(const Frame& frame, GLint target, int width, int height, bool premultipliedOutput) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        // Taken from the targets and not from the options, because the sampler type in the shader
        // must match the texture that is there.
        const bool multisampled = targets.colorSamples() > 1;
        std::unique_ptr<ToneMapProgram>& toneMap = toneMaps[multisampled ? 1 : 0];
        if (!toneMap) {
            toneMap = std::make_unique<ToneMapProgram>(multisampled);
            toneMap->program->use();
            setUniform(toneMap->program->uniform("uColor"), 0);
        }
        toneMap->program->use();
        if (multisampled) setUniform(toneMap->samples, targets.colorSamples());
        // HDR output needs a target that can hold values above 1; on one without floats the flag
        // is dropped even if the view asks for it.
        setUniform(toneMap->hdr, frame.view.wantsHDR && targets.isFloat() ? 1 : 0);
        setUniform(toneMap->exposure, static_cast<float>(frame.view.exposureOffset));
        setUniform(toneMap->premultipliedOutput, premultipliedOutput ? 1 : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        const GLenum kind = multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        glBindTexture(kind, targets.sceneColor());
        glBindVertexArray(fullscreenArray);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glBindTexture(kind, 0);
        glUseProgram(0);
    }

    // Lets go of the images read from files that this frame did not show (their textures go at the next purge).
    void forgetUnusedFiles() {
        for (auto it = decodedFiles.begin(); it != decodedFiles.end();) {
            it = it->second.lastFrame == frameNumber ? std::next(it) : decodedFiles.erase(it);
        }
    }

    RendererCapabilities caps;
    std::string glslVersion;
    std::map<std::pair<int, unsigned>, std::unique_ptr<MeshProgram>> meshPrograms;
    std::unique_ptr<SkyProgram> sky;
    std::unique_ptr<ToneMapProgram> toneMaps[2]; // of a single-sampled, a multisampled scene
    MeshCache meshes;
    TessellationCache tessellated;
    // How often each geometry's element has been drawn as patches in this frame.
    std::map<std::pair<const scene::Geometry*, int>, int> drawnPatches;
    SamplerCache samplers;
    std::unique_ptr<EnvironmentBaker> environments;
    FrameTargets targets;
    // Images read for path and URL contents, kept while some frame still uses them (then their textures go too).
    struct DecodedFile {
        imaging::BitmapPtr bitmap;
        std::uint64_t lastFrame = 0;
    };
    std::map<std::string, DecodedFile> decodedFiles;
    std::uint64_t frameNumber = 0;
    // Empty before the first frame, after a failed one and after a new resolver, which makes
    // renderIfChanged() draw.
    std::optional<FrameStamp> lastStamp;
    GLuint fullscreenArray = 0;
    GLint maxTessLevel = 64;
    GLint maxSamples = 4;
};

std::unique_ptr<Renderer> Renderer::create(std::string* failureReason) {
    RendererCapabilities capabilities = currentContextCapabilities();
    if (!capabilities.canRender()) {
        if (failureReason) *failureReason = capabilities.reason;
        return nullptr;
    }
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // Units are numbered from 0 to brdfUnit, so one more than brdfUnit is needed.
    if (units < brdfUnit + 1) {
        if (failureReason) *failureReason = "the context has only " + std::to_string(units) + " texture units";
        return nullptr;
    }
    try {
        return std::unique_ptr<Renderer>(new Renderer(capabilities));
    } catch (const std::exception& error) {
        if (failureReason) *failureReason = error.what();
        return nullptr;
    }
}

Renderer::Renderer(const RendererCapabilities& capabilities)
    : capabilities_(capabilities), impl_(std::make_unique<Impl>(capabilities)) {
    // Compiling the common program now turns a driver's refusal into a failed create() instead of a blank frame.
    impl_->meshProgram(false, scene::TessellationPartitionMode::integer);
}

Renderer::~Renderer() {
    impl_.reset();
    textures_.clear();
}

std::size_t Renderer::environmentCount() const {
    return impl_->environments ? impl_->environments->size() : 0;
}

std::uint64_t Renderer::drawnChanges() const {
    // Also 0 when the last frame failed or the resolver was replaced, not only before the first
    // one.
    return impl_->lastStamp ? impl_->lastStamp->changes : 0;
}

std::size_t Renderer::tessellationRecordings() const {
    return impl_->tessellated.recordings();
}

std::size_t Renderer::backgroundEnvironmentBakes() const {
    return impl_->environments ? impl_->environments->backgroundBakes() : 0;
}

std::vector<HitResult> Renderer::hitTest(double x, double y, double viewWidth, double viewHeight) const {
    if (!scene_) return {};
    // Uses the same presentation setting as draw(), so a hit is tested against the values the
    // frame was collected with, also in the middle of an animation.
    return render::hitTest(*scene_, pointOfView_, x, y, viewWidth, viewHeight, options_.presentationValues);
}

bool Renderer::render(int width, int height) {
    return draw(width, height, false);
}

bool Renderer::renderIfChanged(int width, int height) {
    return draw(width, height, true);
}

bool Renderer::draw(int width, int height, bool onlyIfChanged) {
    // False means that nothing was drawn: the size is not positive, the frame would repeat the
    // last one, or the targets could not be made.
    if (width <= 0 || height <= 0) return false;
    Impl& impl = *impl_;
    Frame frame;
    FrameStamp stamp;
    {
        // The count read under the lock that collecting holds: a change made after it is seen next time.
        scene::TransactionLock lock;
        stamp.changes = scene::Transaction::changeCount();
        stamp.animating = scene::ImplicitAnimation::isAnimating();
        // Collecting reads the scene; it only sets up the frame's own copies of the materials.
        const scene::Transaction::MakingNewObject copies;
        // Without a scene the frame stays empty and is still drawn, so the caller's framebuffer is
        // overwritten rather than left with an old picture.
        if (const scene::ScenePtr scene = scene_) {
            frame =
                collectFrame(*scene, pointOfView_, static_cast<double>(width) / height, options_.presentationValues);
        }
    }
    // Comes before the stamp is filled, because it changes frame.view, which the stamp copies.
    if (options_.withoutViewAids) leaveOutViewAids(frame, *options_.withoutViewAids);
    stamp.scene = scene_.get();
    stamp.pointOfView = pointOfView_.get();
    stamp.width = width;
    stamp.height = height;
    stamp.options = options_;
    stamp.view = frame.view;
    stamp.lights = frame.lights;
    stamp.ambientLights = frame.ambientLights;
    if (onlyIfChanged && !stamp.animating && impl.lastStamp == stamp) return false;

    GLint target = 0;
    // Remembered before anything below binds a framebuffer of its own; resolveAndToneMap() draws
    // into it at the end.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    impl.beginFrame(textures_);
    // Asking for 8 where the driver allows 4 gives 4, and 0 gives 1. The inner max keeps the upper
    // bound from falling below the lower, which clamp() requires.
    const int samples = std::clamp(options_.samples, 1, std::max(1, static_cast<int>(impl.maxSamples)));
    if (!impl.targets.ensure(width, height, samples, capabilities_.floatColorBuffers)) {
        // Puts the caller's binding back and forgets the stamp, so the next renderIfChanged()
        // tries again instead of taking the old frame as current.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
        impl.lastStamp.reset();
        return false;
    }
    impl.resolveImages(frame, resolver_);
    FrameLighting lighting;
    Backdrop backdrop;
    EnvironmentBakeOptions bake;
    bake.inBackground = options_.bakeEnvironmentInBackground;
    bake.cacheFolder = options_.environmentCacheFolder;
    bake.whenBaked = environmentBaked_;
    impl.prepareEnvironment(frame, lighting, backdrop, bake);
    impl.drawBackdrop(frame, backdrop, width, height, samples);
    impl.drawItems(frame, lighting, textures_, options_, height);
    impl.resolveAndToneMap(frame, target, width, height, options_.premultipliedOutput);
    impl.forgetUnusedFiles();
    // Kept only after the whole frame is drawn, since a matching stamp is taken as proof that the
    // picture is there.
    impl.lastStamp = std::move(stamp);
    return true;
}

void Renderer::setImageResolver(ImageResolver resolver) {
    resolver_ = std::move(resolver);
    // Images resolve anew: what the last frame showed is no guide.
    impl_->lastStamp.reset();
}

} // namespace platform::render
