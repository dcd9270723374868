// Engine internals (platform::imaging::detail), not for users of the engine: the resampling filter of the
// perspective correction, which follows each output pixel's footprint in its input. Along each axis of the input
// an output pixel spans a footprint of f input pixels (f < 1 where the correction enlarges): up to f = 1 the
// filter is Catmull-Rom at the sample's centre, which keeps fine detail that bilinear sampling would soften; from
// f = 2 it is area-weighted, each input pixel weighing its share of the interval [centre - f/2, centre + f/2], so
// shrinking averages instead of aliasing. Between the two the weights are blended by f - 1, so sharpness does not
// jump where one crop passes from enlarging to shrinking. Footprints above 32 pixels are filtered as 32 (an
// extreme crop's far corner), which bounds the cost. The value of one pixel depends on nothing but its own centre
// and footprint, so strips, tiles and whole renders give the same values.
#pragma once

#include "Platform/Imaging/Evaluation.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::imaging::detail {

// Where one output pixel samples the input: its centre in input pixels (pixel centres at whole numbers) and its
// footprint along each input axis.
struct ResamplingPoint {
    double x = 0, y = 0;
    double footprintX = 0, footprintY = 0;
};

// How far from a centre the filter can reach, in whole pixels: the margin of a region of interest.
inline constexpr int resamplingReach = 18;

// One output value per point, with the input's channels, written one after another to `out`. The input's edge
// pixels are extended without end; a point that is not finite gives zeros. Colour is weighted by alpha when
// `premultiplied`. Where the cubic's negative lobes take part, each channel is held within the values it was made
// from, so overshoot makes no new extremes (no negative heights, no alpha above 1, from inputs without them).
void resample(const Buffer& input, std::span<const ResamplingPoint> points, bool premultiplied, float* out);

// 8-bit pixels seen in engine coordinates: RGB (alpha taken as 255) or RGBA over `rect`, rows `rowStep` bytes
// apart going up (negative for a bitmap stored top row first).
struct BytePixels {
    const std::uint8_t* origin = nullptr; // the pixel at (rect.x0, rect.y0)
    std::ptrdiff_t rowStep = 0;
    IRect rect;
    int channels = 4; // 3 or 4
    const std::uint8_t* row(int y) const { return origin + std::ptrdiff_t(y - rect.y0) * rowStep; }
};

// The same filter read straight from 8-bit pixels, which stand for the levels k / 255: RGBA out, four values a
// point.
void resample(const BytePixels& input, std::span<const ResamplingPoint> points, bool premultiplied, float* out);

} // namespace platform::imaging::detail
