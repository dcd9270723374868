// Speed of the imaging engine at photo sizes: a fused point chain, the neighbourhood filters and the default
// displacement plus normal chain, each against a plain parallel copy of the source bytes in the same run.
// Sizes: 4000x3000 (12 MP) and 8000x6000 (48 MP). Figures are megapixels per second of output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/NormalMapFilters.h"
#include "bench/BenchSupport.h"

using namespace platform::imaging;

namespace {

BitmapPtr photo(int w, int h) {
    return bench::syntheticPhoto(w, h);
}

BitmapPtr mask(int w, int h) {
    static std::map<std::pair<int, int>, BitmapPtr> cache;
    auto& slot = cache[{w, h}];
    if (slot) return slot;
    auto bitmap = Bitmap::allocate(w, h, 1, ComponentType::UInt8, ColorModel::grey);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->mutableRow(y)[x] = std::uint8_t(((x / 500 + y / 500) % 2) ? 160 : 100);
    slot = bitmap;
    return slot;
}

// A grey height source: the photo's tonal grey, clamped.
ImagePtr greySource(int w, int h) {
    return Image::fromBitmap(photo(w, h))->clampedToExtent()->applyingFilter("CIPhotoEffectTonal");
}

using bench::Meter;

void render(const ImagePtr& image, int w, int h, PixelFormat format) {
    BitmapPtr out = Context().render(image, Rect{0, 0, double(w), double(h)}, format, ColorModel::sRGB);
    if (!out) throw std::runtime_error("no image");
    benchmark::DoNotOptimize(out->data());
}

void BM_CopyRGBA8(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    BitmapPtr source = photo(w, h);
    std::vector<std::uint8_t> target(source->byteCount());
    const std::size_t row = source->bytesPerRow();
    Meter meter;
    for (auto _ : state) {
        platform::foundation::parallelFor(std::size_t(h), 16, [&](std::size_t begin, std::size_t end) {
            std::memcpy(target.data() + begin * row, source->data() + begin * row, (end - begin) * row);
        });
        benchmark::DoNotOptimize(target.data());
    }
    meter.report(state, w, h);
}

// The grey map chain: tonal, mask soft light, gamma, colour controls, tone curve, out to 8-bit grey.
void BM_FusedPointChain(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr base = Image::fromBitmap(photo(w, h))->applyingFilter("CIPhotoEffectTonal");
    ImagePtr chain = Image::fromBitmap(mask(w, h))
                         ->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(base)}})
                         ->applyingFilter("CIGammaAdjust", {{"inputPower", 0.75}})
                         ->applyingFilter("CIColorControls", {{"inputContrast", 1.2}, {"inputBrightness", 0.02}})
                         ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0)},
                                                          {"inputPoint1", Vector(0.5, 0.6)},
                                                          {"inputPoint2", Vector(1, 1)}});
    Meter meter;
    for (auto _ : state)
        render(chain, w, h, PixelFormat::L8);
    meter.report(state, w, h);
}

// The same chain in colour, out to RGBA8 (the diffuse map's form: hue, colour controls, curve).
void BM_FusedColourChain(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr chain = Image::fromBitmap(photo(w, h))
                         ->applyingFilter("CIHueAdjust", {{"inputAngle", 0.2}})
                         ->applyingFilter("CIColorControls", {{"inputContrast", 1.2}, {"inputSaturation", 1.1}})
                         ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0)},
                                                          {"inputPoint1", Vector(0.5, 0.6)},
                                                          {"inputPoint2", Vector(1, 1)}});
    Meter meter;
    for (auto _ : state)
        render(chain, w, h, PixelFormat::RGBA8);
    meter.report(state, w, h);
}

// The whole colour chain of a diffuse map: hue turn, contrast and saturation, gamma, a curve, and soft light over
// a grey layer, out to RGBA8.
void BM_ColourChainWithSoftLight(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr colour = Image::fromBitmap(photo(w, h))
                          ->applyingFilter("CIHueAdjust", {{"inputAngle", 0.2}})
                          ->applyingFilter("CIColorControls", {{"inputContrast", 1.2}, {"inputSaturation", 1.1}})
                          ->applyingFilter("CIGammaAdjust", {{"inputPower", 0.9}})
                          ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0)},
                                                           {"inputPoint1", Vector(0.5, 0.6)},
                                                           {"inputPoint2", Vector(1, 1)}});
    ImagePtr chain = Image::fromBitmap(mask(w, h))
                         ->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(colour)}});
    Meter meter;
    for (auto _ : state)
        render(chain, w, h, PixelFormat::RGBA8);
    meter.report(state, w, h);
}

// The diffuse map at its default sliders (no hue turn, saturation 1): contrast and curve fold into one table.
void BM_DiffuseDefaultChain(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr chain = Image::fromBitmap(photo(w, h))
                         ->applyingFilter("CIHueAdjust", {{"inputAngle", 0.0}})
                         ->applyingFilter("CIColorControls", {{"inputContrast", 1.2}, {"inputSaturation", 1.0}})
                         ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0)},
                                                          {"inputPoint1", Vector(0.5, 0.6)},
                                                          {"inputPoint2", Vector(1, 1)}});
    Meter meter;
    for (auto _ : state)
        render(chain, w, h, PixelFormat::RGBA8);
    meter.report(state, w, h);
}

void BM_GaussianBlur(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr blurred = greySource(w, h)->applyingFilter("CIGaussianBlur", {{"inputRadius", double(state.range(2))}});
    Meter meter;
    for (auto _ : state)
        render(blurred, w, h, PixelFormat::L8);
    meter.report(state, w, h);
}

void BM_HeightField(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr field =
        greySource(w, h)->applyingFilter("CIHeightFieldFromMask", {{"inputRadius", double(state.range(2))}});
    Meter meter;
    for (auto _ : state)
        render(field, w, h, PixelFormat::L8);
    meter.report(state, w, h);
}

// Each normal kernel over a materialised grey height image, out to RGBA8.
void BM_NormalKernel(benchmark::State& state) {
    registerNormalMapFilters();
    int w = int(state.range(0)), h = int(state.range(1));
    BitmapPtr height =
        Context().render(greySource(w, h), Rect{0, 0, double(w), double(h)}, PixelFormat::L8, ColorModel::grey);
    ImagePtr normals = Image::fromBitmap(height)->clampedToExtent()->applyingFilter(
        normalMapFilterNames[std::size_t(state.range(2))], {{"scale", 21.4}});
    state.SetLabel(normalMapFilterNames[std::size_t(state.range(2))]);
    Meter meter;
    for (auto _ : state)
        render(normals, w, h, PixelFormat::RGBA8);
    meter.report(state, w, h);
}

// The default displacement map (tonal base, method soft light, gamma, contrast, blur at 0.24 of the size rule,
// tone curve) rendered to grey, then the normal map from it (central differences at scale 21.4) to RGBA.
void BM_DisplacementAndNormal(benchmark::State& state) {
    registerNormalMapFilters();
    int w = int(state.range(0)), h = int(state.range(1));
    const double blurRadius = std::sqrt(double(w) * h) / 50 * 0.618 * 0.24;
    const double scale = std::sqrt(double(w) * h) / 100 * 0.618;
    ImagePtr tonal = Image::fromBitmap(photo(w, h))->clampedToExtent()->applyingFilter("CIPhotoEffectTonal");
    ImagePtr current = tonal->applyingFilter("CIColorInvert")
                           ->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", FilterValue(tonal)}})
                           ->applyingFilter("CIGammaAdjust", {{"inputPower", 0.75}})
                           ->applyingFilter("CIColorControls", {{"inputContrast", 1.0}})
                           ->applyingFilter("CIGaussianBlur", {{"inputRadius", blurRadius}})
                           ->applyingFilter("CIToneCurve", {{"inputPoint0", Vector(0, 0)},
                                                            {"inputPoint1", Vector(0.5, 0.5)},
                                                            {"inputPoint2", Vector(1, 1)}});
    Meter meter;
    for (auto _ : state) {
        BitmapPtr displacement =
            Context().render(current, Rect{0, 0, double(w), double(h)}, PixelFormat::L8, ColorModel::grey);
        ImagePtr normal =
            Image::fromBitmap(displacement)->clampedToExtent()->applyingFilter("NormalMap", {{"scale", scale}});
        render(normal, w, h, PixelFormat::RGBA8);
    }
    meter.report(state, w, h);
}

// The quadrilaterals of the perspective crop rows. 0: a mild perspective at about 1:1; 1: a strong keystone (far
// edge a quarter of the near one), which enlarges towards the far edge and shrinks towards the near one.
Quadrilateral cropQuadrilateral(int w, int h, std::int64_t which) {
    const double W = w, H = h;
    if (which == 0) return {{0.04 * W, 0.97 * H}, {0.96 * W, 0.98 * H}, {0.97 * W, 0.03 * H}, {0.03 * W, 0.04 * H}};
    return {{0.375 * W, 0.98 * H}, {0.625 * W, 0.98 * H}, {0.99 * W, 0.02 * H}, {0.01 * W, 0.02 * H}};
}

// The perspective crop of a photo, out to RGBA8 (the working image's form); argument 2 picks the quadrilateral.
void BM_PerspectiveCorrection(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr corrected = perspectiveCorrection(Image::fromBitmap(photo(w, h)), cropQuadrilateral(w, h, state.range(2)));
    if (!corrected) throw std::runtime_error("no image");
    const Rect e = corrected->extent();
    state.SetLabel(state.range(2) == 0 ? "mild" : "keystone");
    Meter meter;
    for (auto _ : state)
        render(corrected, int(e.width), int(e.height), PixelFormat::RGBA8);
    meter.report(state, int(e.width), int(e.height));
}

// The same crops, each iteration taking the float copy floor of the photo's size and then the crop, so that both
// meet the same load: the time is the crop's, and "ratio" the median of the crop's over the median of the floor's.
void BM_PerspectiveBesideCopyFloor(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    ImagePtr corrected = perspectiveCorrection(Image::fromBitmap(photo(w, h)), cropQuadrilateral(w, h, state.range(2)));
    if (!corrected) throw std::runtime_error("no image");
    const Rect e = corrected->extent();
    bench::FloatCopyFloor floor(w, h);
    state.SetLabel(state.range(2) == 0 ? "mild" : "keystone");
    bench::timeBesideReference(
        state, "floor_ms", [&] { floor.run(); },
        [&] { render(corrected, int(e.width), int(e.height), PixelFormat::RGBA8); });
}

// OpenCV's perspective warp of the same photo onto the same rectangle, RGBA8 to RGBA8, bilinear (argument 3 = 0)
// or bicubic (1): what a library warp costs beside ours, which filters each pixel by its footprint.
void BM_OpenCVWarpPerspective(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    BitmapPtr source = photo(w, h);
    const Quadrilateral q = cropQuadrilateral(w, h, state.range(2));
    // The same output size as ours.
    const ImagePtr corrected = perspectiveCorrection(Image::fromBitmap(source), q);
    if (!corrected) throw std::runtime_error("no image");
    const int ow = int(corrected->extent().width), oh = int(corrected->extent().height);
    const cv::Point2f from[4] = {{float(q.topLeft.x), float(q.topLeft.y)},
                                 {float(q.topRight.x), float(q.topRight.y)},
                                 {float(q.bottomRight.x), float(q.bottomRight.y)},
                                 {float(q.bottomLeft.x), float(q.bottomLeft.y)}};
    const cv::Point2f to[4] = {{0, 0}, {float(ow), 0}, {float(ow), float(oh)}, {0, float(oh)}};
    const cv::Mat transform = cv::getPerspectiveTransform(from, to);
    cv::Mat in(h, w, CV_8UC4, const_cast<std::uint8_t*>(source->data()), source->bytesPerRow()), out;
    const int interpolation = state.range(3) == 0 ? cv::INTER_LINEAR : cv::INTER_CUBIC;
    state.SetLabel(std::string(state.range(2) == 0 ? "mild" : "keystone") +
                   (state.range(3) == 0 ? " bilinear" : " bicubic"));
    Meter meter;
    for (auto _ : state) {
        cv::warpPerspective(in, out, transform, cv::Size(ow, oh), interpolation, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    meter.report(state, ow, oh);
}

// OpenCV's kernels on the same data, for the choice of ours: its Gaussian blur (cost grows with the radius) and
// its exact distance transform (the height field's first step, without the loft).
void BM_OpenCVGaussianBlur(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    BitmapPtr grey =
        Context().render(greySource(w, h), Rect{0, 0, double(w), double(h)}, PixelFormat::Lf, ColorModel::grey);
    cv::Mat in(h, w, CV_32F, const_cast<std::uint8_t*>(grey->data())), out;
    double sigma = double(state.range(2));
    Meter meter;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    meter.report(state, w, h);
}

void BM_OpenCVDistanceTransform(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    BitmapPtr grey =
        Context().render(greySource(w, h), Rect{0, 0, double(w), double(h)}, PixelFormat::L8, ColorModel::grey);
    cv::Mat in(h, w, CV_8U, const_cast<std::uint8_t*>(grey->data())), mask, out;
    cv::threshold(in, mask, 127, 255, cv::THRESH_BINARY);
    Meter meter;
    for (auto _ : state) {
        cv::distanceTransform(mask, out, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
        benchmark::DoNotOptimize(out.data);
    }
    meter.report(state, w, h);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({4000, 3000})->Args({8000, 6000});
}

} // namespace

BENCHMARK(BM_CopyRGBA8)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bench::copyFloatRGBA)->Name("BM_CopyRGBAf")->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusedPointChain)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusedColourChain)->Args({4000, 3000})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourChainWithSoftLight)->Args({4000, 3000})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffuseDefaultChain)->Args({4000, 3000})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianBlur)
    ->ArgsProduct({{4000}, {3000}, {5, 21, 43}})
    ->Args({8000, 6000, 5})
    ->Args({8000, 6000, 21})
    ->Args({8000, 6000, 43})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightField)
    ->Args({4000, 3000, 100})
    ->Args({8000, 6000, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalKernel)
    ->ArgsProduct({{4000}, {3000}, {0, 1, 2, 3}})
    ->Args({8000, 6000, 0})
    ->Args({8000, 6000, 1})
    ->Args({8000, 6000, 2})
    ->Args({8000, 6000, 3})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVGaussianBlur)
    ->ArgsProduct({{4000}, {3000}, {5, 21, 43}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVDistanceTransform)->Args({4000, 3000})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveCorrection)
    ->ArgsProduct({{4000}, {3000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveBesideCopyFloor)
    ->ArgsProduct({{4000}, {3000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVWarpPerspective)
    ->ArgsProduct({{4000}, {3000}, {0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplacementAndNormal)->Args({4000, 3000})->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv);
}
