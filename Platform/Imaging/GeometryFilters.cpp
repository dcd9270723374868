// Geometry filters; their sizes and sampling are stated in BuiltInFilters.h.
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/Avx2.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/ImageNodes.h"
#include "Platform/Imaging/Resampler.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace platform::imaging {
namespace detail {

namespace {

// The weights of one output position along one axis: weights[k] belongs to input index first + k.
// Indices are already confined to the input, so the filter passes read them without bounds checks.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Weights of every output index of [begin, end) along one axis.
std::vector<Taps> lanczosTaps(int begin, int end, double scale, int lo, int hi) {
    // Shrinking stretches the kernel so that it covers all the input pixels merged into one output
    // pixel. At scale 0.5 the radius is 6 input pixels; at scale 2 it stays 3.
    const double filterScale = std::min(scale, 1.0);
    const double radius = 3.0 / filterScale;
    auto kernel = [](double t) {
        t = std::abs(t);
        if (t >= 3.0) return 0.0;
        // The formula below is 0 / 0 at the centre, where its limit is 1.
        if (t < 1e-9) return 1.0;
        double pt = M_PI * t;
        return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
    };
    std::vector<Taps> taps(std::size_t(std::max(0, end - begin)));
    for (int o = begin; o < end; ++o) {
        // Pixel centres lie at half-integers, so the output centre is mapped and then turned back
        // into an input index. At scale 0.5, output 0 lands on 0.5, halfway between inputs 0 and
        // 1.
        double centre = (o + 0.5) / scale - 0.5;
        int i0 = int(std::ceil(centre - radius)), i1 = int(std::floor(centre + radius));
        // Both lo and hi are inclusive. A window wholly outside the input still keeps one entry,
        // the nearest edge pixel.
        int first = std::clamp(i0, lo, hi), last = std::clamp(i1, lo, hi);
        Taps& t = taps[std::size_t(o - begin)];
        t.first = first;
        t.weights.assign(std::size_t(last - first + 1), 0.0f);
        std::vector<double> w(std::size_t(last - first + 1), 0.0);
        double sum = 0;
        for (int i = i0; i <= i1; ++i) {
            double k = kernel((i - centre) * filterScale);
            // Taps beyond the input are added to the edge pixel's weight, which extends the edge
            // outwards. At scale 2, output 1 has its centre at 0.25 and taps -2 to 3; with lo = 0,
            // the taps -2, -1 and 0 all add up in w[0].
            w[std::size_t(std::clamp(i, lo, hi) - first)] += k;
            sum += k;
        }
        // Dividing by the sum makes the weights total 1, so flat areas keep their value whatever
        // the phase of the taps.
        for (std::size_t k = 0; k < w.size(); ++k)
            t.weights[k] = float(sum != 0 ? w[k] / sum : 0.0);
    }
    return taps;
}

// Scales with two one-dimensional filters, which costs far less than one two-dimensional kernel.
// The work is done in prepare for the whole requested region; evaluateInside computes nothing and
// gives transparent pixels.
class LanczosImage final : public UnaryImage {
public:
    LanczosImage(ImagePtr input, double sx, double sy)
        : UnaryImage(input, scaledExtent(input->pixelExtent(), sx, sy), input->channels(), input->opaque()), sx_(sx),
          sy_(sy) {}
    Evaluation evaluation() const override { return Evaluation::neighbourhood; }
    // Must cover the same taps that lanczosTaps picks, so the radius and centre formulas here have
    // to change together with those there.
    IRect regionOfInterest(const IRect& rect, std::size_t) const override {
        auto range = [](int b, int e, double s) {
            double r = 3.0 / std::min(s, 1.0);
            auto pixel = [](double v) { return int(std::clamp(v, -double(IRect::infinite), double(IRect::infinite))); };
            // From the first tap of output b to one past the last tap of output e - 1, whose
            // centre is (e - 0.5) / s - 0.5. For s = 2 and outputs [0, 4) this gives inputs [-3,
            // 5).
            return std::pair<int, int>{pixel(std::ceil((b + 0.5) / s - 0.5 - r)),
                                       pixel(std::floor((e - 0.5) / s - 0.5 + r) + 1)};
        };
        auto [x0, x1] = range(rect.x0, rect.x1, sx_);
        auto [y0, y1] = range(rect.y0, rect.y1, sy_);
        return IRect{x0, y0, x1, y1}.normalised();
    }
    BufferPtr evaluateInside(EvalScope&, const IRect& rect) const override { return Buffer::transparent(rect); }

    BufferPtr prepare(RenderState& state, const IRect& roi) const override {
        const Buffer* in = state.materialised(input_.get());
        if (!in) return nullptr;
        const IRect& e = in->rect;
        const int ch = channels();
        // Colour is weighted by alpha so that the colour stored in transparent pixels does not
        // bleed into visible edges. Opaque images and those without four channels need no such
        // weighting.
        const bool premultiply = ch == 4 && !opaque();
        // The taps are confined to the rectangle of the materialised buffer, which is what row()
        // and the pointer offsets below index. The upper bounds are inclusive, hence the - 1.
        auto columns = lanczosTaps(roi.x0, roi.x1, sx_, e.x0, e.x1 - 1);
        auto rows = lanczosTaps(roi.y0, roi.y1, sy_, e.y0, e.y1 - 1);
        // Horizontal pass over every input row, then vertical.
        BufferPtr middle = Buffer::make(IRect{roi.x0, e.y0, roi.x1, e.y1}, ch);
        // Workers take separate ranges of rows and write only those rows of middle, so no locking
        // is needed. The second pass starts after this call, as it reads rows made by different
        // workers.
        foundation::parallelFor(std::size_t(e.height()), 8, [&](std::size_t b, std::size_t end) {
            for (std::size_t r = b; r < end; ++r) {
                int y = e.y0 + int(r);
                const float* src = in->row(y);
                float* dst = middle->row(y);
                for (std::size_t o = 0; o < columns.size(); ++o) {
                    const Taps& t = columns[o];
                    float acc[4] = {0, 0, 0, 0};
                    // Buffer rows begin at e.x0, so the tap index is made relative to it before
                    // counting channels.
                    const float* p = src + std::size_t(t.first - e.x0) * std::size_t(ch);
                    for (float w : t.weights) {
                        // Two pixels of weight 0.5, one red with alpha 1 and one black with alpha
                        // 0, add up to red 0.5 and alpha 0.5. The division after the vertical pass
                        // gives back full red at half alpha, where plain averaging would have
                        // darkened it.
                        if (premultiply) {
                            float wa = w * p[3];
                            acc[0] += wa * p[0];
                            acc[1] += wa * p[1];
                            acc[2] += wa * p[2];
                            acc[3] += wa;
                        } else {
                            for (int c = 0; c < ch; ++c)
                                acc[c] += w * p[c];
                        }
                        p += ch;
                    }
                    std::memcpy(dst + o * std::size_t(ch), acc, sizeof(float) * std::size_t(ch));
                }
            }
        });
        BufferPtr out = Buffer::make(roi, ch);
        // Counted in floats. middle and out have the same width and channel count, so it spans a
        // row of either.
        const std::size_t stride = middle->stride();
        foundation::parallelFor(rows.size(), 4, [&](std::size_t b, std::size_t end) {
            for (std::size_t r = b; r < end; ++r) {
                const Taps& t = rows[r];
                float* dst = out->row(roi.y0 + int(r));
                // The weighted rows are added on top of each other, so the sum has to start from
                // zero.
                std::fill_n(dst, stride, 0.0f);
                const float* src = middle->row(t.first);
                // Each weight is applied to a whole row before the next, which reads memory in
                // order. Adding stride moves src to the row one y higher.
                for (float w : t.weights) {
                    for (std::size_t i = 0; i < stride; ++i)
                        dst[i] += w * src[i];
                    src += stride;
                }
                if (premultiply) {
                    for (std::size_t i = 0; i < stride; i += 4) {
                        // The kernel has negative lobes, so alpha can fall to zero or below, where
                        // no colour can be recovered and zero is stored. It can also exceed 1:
                        // colour is divided by the unclamped value, as 0.55 / 1.1 = 0.5, and alpha
                        // is clamped only afterwards.
                        float a = dst[i + 3];
                        for (int c = 0; c < 3; ++c)
                            dst[i + std::size_t(c)] = a > 0 ? dst[i + std::size_t(c)] / a : 0.0f;
                        dst[i + 3] = std::clamp(a, 0.0f, 1.0f);
                    }
                }
            }
        });
        return out;
    }

private:
    static IRect scaledExtent(const IRect& e, double sx, double sy) {
        // Tested before scaling, because the marker bounds times a factor below 1 would look like
        // an ordinary finite extent.
        if (e.isInfinite()) return IRect::everything();
        // Partly covered pixels count as whole ones: a width of 101 at scale 0.5 gives 50.5 and so
        // 51 columns.
        return IRect::covering(Rect{e.x0 * sx, e.y0 * sy, e.width() * sx, e.height() * sy});
    }
    double sx_, sy_;
};

// A projective map of the unit square onto a quadrilateral: (0,0) -> p[0], (1,0) -> p[1], (1,1) -> p[2],
// (0,1) -> p[3].
struct Homography {
    std::array<double, 9> m{}; // rows of a 3x3 matrix acting on (s, t, 1)

    // Solves for the matrix with its last element fixed at 1. Returns none when the corners give
    // no invertible map, so a caller holding a result can use inverted() without another test.
    static std::optional<Homography> squareToQuad(const std::array<Point, 4>& p) {
        double dx1 = p[1].x - p[2].x, dx2 = p[3].x - p[2].x, dx3 = p[0].x - p[1].x + p[2].x - p[3].x;
        double dy1 = p[1].y - p[2].y, dy2 = p[3].y - p[2].y, dy3 = p[0].y - p[1].y + p[2].y - p[3].y;
        double g = 0, h = 0;
        // Both differences are zero exactly for a parallelogram, as with (0,0), (4,0), (4,2),
        // (0,2). The map is then affine and g and h stay 0.
        if (dx3 != 0 || dy3 != 0) {
            double det = dx1 * dy2 - dx2 * dy1;
            // The determinant is zero when the two edges meeting at p[2] are parallel, which
            // leaves g and h undefined.
            if (det == 0 || !std::isfinite(det)) return std::nullopt;
            g = (dx3 * dy2 - dx2 * dy3) / det;
            h = (dx1 * dy3 - dx3 * dy1) / det;
        }
        Homography H;
        // The g and h terms cancel the divisor at the corners: at (1, 0) the numerator is p[1].x *
        // (1 + g) and w is 1 + g, which gives p[1].x.
        H.m = {p[1].x - p[0].x + g * p[1].x,
               p[3].x - p[0].x + h * p[3].x,
               p[0].x,
               p[1].y - p[0].y + g * p[1].y,
               p[3].y - p[0].y + h * p[3].y,
               p[0].y,
               g,
               h,
               1};
        if (!std::isfinite(H.determinant()) || H.determinant() == 0) return std::nullopt;
        return H;
    }
    double determinant() const {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
    // The adjugate divided by the determinant, which must not be zero. The result's last element
    // need not be 1, and apply divides by the full w for that reason.
    Homography inverted() const {
        Homography r;
        double d = determinant();
        r.m = {(m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d, (m[1] * m[5] - m[2] * m[4]) / d,
               (m[5] * m[6] - m[3] * m[8]) / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
               (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d, (m[0] * m[4] - m[1] * m[3]) / d};
        return r;
    }
    // False when the point maps to infinity or behind.
    bool apply(double s, double t, double& x, double& y) const {
        double w = m[6] * s + m[7] * t + m[8];
        // The negated test rejects NaN as well as values near zero. It looks at the magnitude
        // only, so a w of either sign passes.
        if (!(std::abs(w) > 1e-12)) return false;
        x = (m[0] * s + m[1] * t + m[2]) / w;
        y = (m[3] * s + m[4] * t + m[5]) / w;
        return true;
    }
};

// Unit square order (bottom-left, bottom-right, top-right, top-left); none when a corner is not finite.
std::optional<std::array<Point, 4>> unitSquareOrder(const Quadrilateral& quad) {
    // The order must match the corner numbering of squareToQuad, where p[0] is the image of (0,0)
    // and p[2] that of (1,1).
    std::array<Point, 4> points = {quad.bottomLeft, quad.bottomRight, quad.topRight, quad.topLeft};
    for (const Point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return points;
}

double distance(const Point& a, const Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

#if defined(LUMATEX_AVX2)

// The samples of output pixels s0, s0 + 1 ... of a row at t, four at a time, computed as in
// PerspectiveCorrectionImage::evaluateInside (the same operations lane by lane, so the same values); returns how
// many pixels it did.
static_assert(sizeof(ResamplingPoint) == 4 * sizeof(double), "four points are written as sixteen doubles");

// s0 is relative to the image's extent, not to the plane. The caller must have checked haveAvx2()
// and must finish the remaining count % 4 pixels itself: for count = 10 this returns 8. The stores
// are unaligned, so points needs no special alignment.
LUMATEX_TARGET_AVX2 int samplesAvx2(const std::array<double, 9>& m, int s0, int count, double t, double sx, double sy,
                                    ResamplingPoint* points) {
    const __m256d m0 = _mm256_set1_pd(m[0]), m3 = _mm256_set1_pd(m[3]), m6 = _mm256_set1_pd(m[6]),
                  m1 = _mm256_set1_pd(m[1]), m4 = _mm256_set1_pd(m[4]), m7 = _mm256_set1_pd(m[7]);
    // The terms in t are constant along a row and are computed once. They are still added second,
    // as in the scalar code, because a different order of floating-point additions could round
    // differently.
    const __m256d denominator = _mm256_set1_pd(m[7] * t), numeratorX = _mm256_set1_pd(m[1] * t),
                  numeratorY = _mm256_set1_pd(m[4] * t);
    const __m256d stepX = _mm256_set1_pd(sx), stepY = _mm256_set1_pd(sy), half = _mm256_set1_pd(0.5),
                  one = _mm256_set1_pd(1), sign = _mm256_set1_pd(-0.0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d s = _mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(s0 + i), _mm_setr_epi32(0, 1, 2, 3))), half),
            stepX);
        const __m256d inverse =
            _mm256_div_pd(one, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m6, s), denominator), _mm256_set1_pd(m[8])));
        const __m256d qx = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, s), numeratorX), _mm256_set1_pd(m[2])), inverse);
        const __m256d qy = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m3, s), numeratorY), _mm256_set1_pd(m[5])), inverse);
        // The quotient rule: the derivative of qx along s is (m[0] - qx * m[6]) / w, and stepX
        // turns it into a change per output pixel. The division by w is left to the multiplication
        // by size below.
        const __m256d ax = _mm256_mul_pd(_mm256_sub_pd(m0, _mm256_mul_pd(qx, m6)), stepX);
        const __m256d bx = _mm256_mul_pd(_mm256_sub_pd(m1, _mm256_mul_pd(qx, m7)), stepY);
        const __m256d ay = _mm256_mul_pd(_mm256_sub_pd(m3, _mm256_mul_pd(qy, m6)), stepX);
        const __m256d by = _mm256_mul_pd(_mm256_sub_pd(m4, _mm256_mul_pd(qy, m7)), stepY);
        // Clearing the sign bit gives the absolute value of 1 / w, since a footprint is a length.
        const __m256d size = _mm256_andnot_pd(sign, inverse);
        const __m256d fx =
            _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ax, ax), _mm256_mul_pd(bx, bx))), size);
        const __m256d fy =
            _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ay, ay), _mm256_mul_pd(by, by))), size);
        // Four x, four y ... to four points' (x, y, footprintX, footprintY).
        const __m256d a = _mm256_unpacklo_pd(_mm256_sub_pd(qx, half), _mm256_sub_pd(qy, half));
        const __m256d b = _mm256_unpackhi_pd(_mm256_sub_pd(qx, half), _mm256_sub_pd(qy, half));
        const __m256d c = _mm256_unpacklo_pd(fx, fy), d = _mm256_unpackhi_pd(fx, fy);
        double* out = &points[i].x;
        // Unpacking works within 128-bit halves, so a holds the positions of points 0 and 2, b
        // those of 1 and 3, and c and d the matching footprints. Selector 0x20 joins the low
        // halves into points 0 and 1, and 0x31 the high halves into points 2 and 3.
        _mm256_storeu_pd(out, _mm256_permute2f128_pd(a, c, 0x20));
        _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(b, d, 0x20));
        _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(a, c, 0x31));
        _mm256_storeu_pd(out + 12, _mm256_permute2f128_pd(b, d, 0x31));
    }
    return i;
}

#endif

// Straightens a quadrilateral of the input into an upright rectangle by mapping each output pixel
// back through toQuad_ and resampling there. The pixels come either straight from a bitmap's bytes
// or from the materialised float input; whether bytes_ is set decides this in every method that
// reads them.
class PerspectiveCorrectionImage final : public UnaryImage {
    // Bounds what a thread keeps: at this width, 512 KiB of points at 32 bytes each and 256 KiB of
    // values at four floats a pixel.
    static constexpr std::size_t maxScratchWidth = 16384;

public:
    PerspectiveCorrectionImage(ImagePtr input, IRect extent, Homography toQuad)
        : UnaryImage(input, extent, input->channels(), input->opaque()), toQuad_(toQuad) {
        // An 8-bit RGB or RGBA photo is read as it is, without a float copy of it first: the image is then a leaf
        // of the render. Its edge pixels extend, as those of a clamped photo do.
        const Bitmap* bitmap = sourceBitmap(*input_);
        if (bitmap && bitmap->componentType() == ComponentType::UInt8 &&
            (bitmap->channels() == 3 || bitmap->channels() == 4) && bitmap->width() > 0 && bitmap->height() > 0) {
            // Starting at the last row with a negative step makes y = 0 the bottom row, as the
            // y-up coordinates need. bytes_ points into the bitmap's own memory, so it is valid
            // only while the bitmap lives.
            bytes_ = BytePixels{bitmap->row(bitmap->height() - 1), -std::ptrdiff_t(bitmap->bytesPerRow()),
                                IRect{0, 0, bitmap->width(), bitmap->height()}, bitmap->channels()};
        }
    }
    Evaluation evaluation() const override { return Evaluation::resampling; }
    std::vector<const Image*> inputs() const override {
        // evaluateInside and writeRGBA8 follow the same condition and do not ask the scope for an
        // input that is not reported here.
        if (bytes_) return {};
        return UnaryImage::inputs();
    }
    // A projective map keeps straight lines straight, so the box around the four mapped corners
    // holds every sample as long as w keeps one sign over rect. The outset adds the neighbours
    // that the resampler reads around each sample.
    IRect regionOfInterest(const IRect& rect, std::size_t) const override {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        const IRect& e = pixelExtent();
        for (int corner = 0; corner < 4; ++corner) {
            // Bit 0 of corner picks the x side and bit 1 the y side. Positions are divided by the
            // extent because toQuad_ takes unit-square coordinates.
            double s = double(((corner & 1) ? rect.x1 : rect.x0) - e.x0) / e.width();
            double t = double(((corner & 2) ? rect.y1 : rect.y0) - e.y0) / e.height();
            double x, y;
            // A corner at infinity leaves the box without a bound, so the whole plane is asked
            // for.
            if (!toQuad_.apply(s, t, x, y)) return IRect::everything();
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        return IRect::covering(Rect{x0, y0, x1 - x0, y1 - y0}).outset(resamplingReach, resamplingReach);
    }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        const Buffer* in = bytes_ ? nullptr : scope.materialised(input_.get());
        if (!in && !bytes_) return Buffer::transparent(rect);
        BufferPtr out = Buffer::make(rect, channels());
        // Declared outside the loop because the span may point into it and must stay valid for all
        // rows.
        std::vector<ResamplingPoint> wide;
        const std::span<ResamplingPoint> points = scratch(pointScratch(), wide, std::size_t(rect.width()), 1);
        for (int y = rect.y0; y < rect.y1; ++y)
            resampleRow(in, rect, y, points, out->row(y));
        return out;
    }
    // Each row resampled into the thread's own float row and converted from there, without a strip of floats.
    bool writeRGBA8(EvalScope& scope, const IRect& rect, std::uint8_t* firstRow,
                    std::ptrdiff_t rowStep) const override {
        const Buffer* in = bytes_ ? nullptr : scope.materialised(input_.get());
        // Refuses before anything is written, so on false the destination is untouched.
        if ((!in && !bytes_) || channels() != 4) return false;
        const std::size_t width = std::size_t(rect.width());
        std::vector<ResamplingPoint> widePoints;
        std::vector<float> wideValues;
        const std::span<ResamplingPoint> points = scratch(pointScratch(), widePoints, width, 1);
        const std::span<float> values = scratch(valueScratch(), wideValues, width, 4);
        for (int y = rect.y0; y < rect.y1; ++y) {
            resampleRow(in, rect, y, points, values.data());
            // firstRow belongs to rect.y0, the lowest row. rowStep is in bytes and signed, so a
            // negative step stores the image top row first.
            convertTo8(values.data(), firstRow + (y - rect.y0) * rowStep, 4 * width);
        }
        return true;
    }

private:
    // Each strip's row of samples (and of values) in the thread's own scratch, which every row overwrites whole: no
    // allocation and no clearing per strip. Rows wider than any photo here take a vector of their own, so that no
    // thread keeps a large block for good.
    static std::vector<ResamplingPoint>& pointScratch() {
        thread_local std::vector<ResamplingPoint> row;
        return row;
    }
    static std::vector<float>& valueScratch() {
        thread_local std::vector<float> row;
        return row;
    }
    // `perPixel` values for each of `width` pixels.
    template <class T>
    static std::span<T> scratch(std::vector<T>& own, std::vector<T>& wide, std::size_t width, std::size_t perPixel) {
        std::vector<T>& row = width <= maxScratchWidth ? own : wide;
        // The vector grows but never shrinks, so narrower strips reuse it and may find old values
        // in it. A later, wider request on the same thread can reallocate it and invalidate an
        // earlier span.
        if (row.size() < width * perPixel) row.resize(width * perPixel);
        return std::span<T>(row.data(), width * perPixel);
    }
    // Output row y of rect: its samples into `points`, then its values (channels() a pixel) into `out`.
    void resampleRow(const Buffer* in, const IRect& rect, int y, std::span<ResamplingPoint> points, float* out) const {
        const IRect& e = pixelExtent();
        const double sx = 1.0 / e.width(), sy = 1.0 / e.height();
        const auto& m = toQuad_.m;
        // Sampled at the row's centre, hence the 0.5: in an extent 10 high, the lowest row has t =
        // 0.05.
        const double t = (y - e.y0 + 0.5) * sy;
        int x = rect.x0;
#if defined(LUMATEX_AVX2)
        // The vector code works from the extent's left edge and returns a count, so rect.x0 is
        // added to get the first pixel left over. With rect.x0 = 5 and width 10 it does 8 pixels,
        // and the loop below does 13 and 14.
        if (haveAvx2()) x = samplesAvx2(m, rect.x0 - e.x0, rect.width(), t, sx, sy, points.data()) + rect.x0;
#endif
        for (; x < rect.x1; ++x) {
            const double s = (x - e.x0 + 0.5) * sx;
            // The order of operations here is the one in samplesAvx2. A change to either must be
            // made in both, or a pixel's value would depend on whether it fell in a group of four.
            const double inverse = 1 / (m[6] * s + m[7] * t + m[8]);
            const double qx = (m[0] * s + m[1] * t + m[2]) * inverse, qy = (m[3] * s + m[4] * t + m[5]) * inverse;
            // The footprint along each input axis: how far the sample moves there for a step of one output
            // pixel, in the steepest direction (the extent of a round output pixel's image).
            const double ax = (m[0] - qx * m[6]) * sx, bx = (m[1] - qx * m[7]) * sy;
            const double ay = (m[3] - qy * m[6]) * sx, by = (m[4] - qy * m[7]) * sy;
            // Subtracting 0.5 turns a position into a sample index, as the centre of pixel 0 lies
            // at 0.5. When 100 output pixels span 200 input pixels without perspective, m[0] is
            // 200, sx is 0.01 and the footprint is 2.
            points[std::size_t(x - rect.x0)] = {qx - 0.5, qy - 0.5, std::sqrt(ax * ax + bx * bx) * std::abs(inverse),
                                                std::sqrt(ay * ay + by * by) * std::abs(inverse)};
        }
        if (bytes_)
            resample(*bytes_, points, !opaque(), out);
        else
            resample(*in, points, !opaque(), out);
    }

    Homography toQuad_;
    std::optional<BytePixels> bytes_;
};

// Draws the whole input into a quadrilateral by mapping each output pixel back to the unit square
// through fromQuad_. The result has four channels and is never opaque, because the bounding box
// can hold pixels outside the quadrilateral, and these stay transparent.
class PerspectiveTransformImage final : public UnaryImage {
public:
    PerspectiveTransformImage(ImagePtr input, IRect extent, Homography fromQuad)
        : UnaryImage(input, extent, 4, false), fromQuad_(fromQuad) {}
    Evaluation evaluation() const override { return Evaluation::resampling; }
    // Asks for the whole input whatever part of the output is wanted, which is simple and
    // sufficient.
    IRect regionOfInterest(const IRect&, std::size_t) const override { return input_->pixelExtent(); }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        const Buffer* in = scope.materialised(input_.get());
        BufferPtr out = Buffer::transparent(rect);
        if (!in) return out;
        const IRect& e = input_->pixelExtent();
        // The output has four floats a pixel, so an input with another channel count is first
        // copied to four. rgba owns that copy and must outlive source, which only refers to it.
        BufferPtr rgba = in->channels == 4 ? nullptr : copyRegion(*in, in->rect, 4);
        const Buffer& source = rgba ? *rgba : *in;
        for (int y = rect.y0; y < rect.y1; ++y) {
            float* t = out->row(y);
            for (int x = rect.x0; x < rect.x1; ++x, t += 4) {
                double s, u;
                if (!fromQuad_.apply(x + 0.5, y + 0.5, s, u)) continue;
                // Skipped pixels keep the transparency the buffer began with; t still advances
                // because its step is in the loop header. Both edges of the square are included,
                // so the outline is a hard one.
                if (s < 0 || s > 1 || u < 0 || u > 1) continue;
                // Unit coordinates are stretched over the input's extent and turned into a sample
                // index. With e.x0 = 0 and width 100, s = 0.5 gives 49.5, halfway between pixels
                // 49 and 50.
                sampleBilinear(source, e.x0 + s * e.width() - 0.5, e.y0 + u * e.height() - 0.5, t, true);
            }
        }
        return out;
    }

private:
    Homography fromQuad_;
};

// Covers the plane with copies of the transformed input. An output point is first wrapped into
// tile_, the bounding box of the transformed extent, and then taken back to the input by inverse_.
// The transform must be invertible and the tile must have a size, both of which affineTile checks.
class TileImage final : public UnaryImage {
public:
    TileImage(ImagePtr input, const AffineTransform& transform)
        : UnaryImage(input, IRect::everything(), input->channels(), input->opaque()),
          tile_(transformedRect(input->extent(), transform)), inverse_(transform.inverted()) {}
    Evaluation evaluation() const override { return Evaluation::resampling; }
    // Even a small output rectangle can cross a tile border and need opposite edges of the input,
    // so all of it is asked for.
    IRect regionOfInterest(const IRect&, std::size_t) const override { return input_->pixelExtent(); }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override {
        const Buffer* in = scope.materialised(input_.get());
        if (!in) return Buffer::transparent(rect);
        BufferPtr out = Buffer::make(rect, channels());
        float pixel[4];
        auto wrap = [](double v, double origin, double period) {
            // fmod keeps the sign of its first argument, so points left of or below the origin
            // need one period added. With origin 0 and period 10, -0.5 becomes 9.5.
            double r = std::fmod(v - origin, period);
            return origin + (r < 0 ? r + period : r);
        };
        for (int y = rect.y0; y < rect.y1; ++y) {
            float* t = out->row(y);
            double py = wrap(y + 0.5, tile_.y, tile_.height);
            for (int x = rect.x0; x < rect.x1; ++x, t += channels()) {
                // Wrapping is done in output space, where the tiles repeat along the axes, and has
                // to come before the inverse transform.
                Point q = inverse_.apply({wrap(x + 0.5, tile_.x, tile_.width), py});
                sampleBilinear(*in, q.x - 0.5, q.y - 0.5, pixel, !opaque());
                std::memcpy(t, pixel, sizeof(float) * std::size_t(channels()));
            }
        }
        return out;
    }

private:
    Rect tile_;
    AffineTransform inverse_;
};

} // namespace

} // namespace detail

// The aspect ratio acts on x alone: scale 0.5 with aspectRatio 2 gives sx = 1 and sy = 0.5.
ImagePtr lanczosScale(const ImagePtr& image, double scale, double aspectRatio) {
    // Beyond these factors a result would have no pixel, or more than any image here can hold.
    const double sx = scale * aspectRatio;
    // Written as negated range tests so that NaN is refused too.
    if (!image || !(scale >= 1e-5 && scale <= 1e5) || !(sx >= 1e-5 && sx <= 1e5)) return nullptr;
    if (scale == 1 && aspectRatio == 1) return image;
    return std::make_shared<detail::LanczosImage>(image, scale * aspectRatio, scale);
}

ImagePtr perspectiveCorrection(const ImagePtr& image, const Quadrilateral& quad) {
    auto square = detail::unitSquareOrder(quad);
    if (!image || !square || image->pixelExtent().isInfinite()) return nullptr;
    const auto& q = *square; // bottom-left, bottom-right, top-right, top-left
    // The longer of two opposite edges sets the size, so the nearer edge keeps its detail: a top
    // edge of 300 and a bottom edge of 320 give a width of 320.
    double width = std::round(std::max(detail::distance(q[3], q[2]), detail::distance(q[0], q[1])));
    double height = std::round(std::max(detail::distance(q[3], q[0]), detail::distance(q[2], q[1])));
    auto toQuad = detail::Homography::squareToQuad(q);
    // The limits are tested on the doubles, before the int conversion below, which would be
    // undefined for larger values. Edges that round to zero leave no pixel and give null.
    if (!toQuad || width < 1 || height < 1 || width > IRect::infinite || height > IRect::infinite) return nullptr;
    return std::make_shared<detail::PerspectiveCorrectionImage>(image, IRect{0, 0, int(width), int(height)}, *toQuad);
}

ImagePtr perspectiveTransform(const ImagePtr& image, const Quadrilateral& quad) {
    auto square = detail::unitSquareOrder(quad);
    if (!image || !square || image->pixelExtent().isInfinite() || image->pixelExtent().empty()) return nullptr;
    // The map is built from square to quadrilateral, since that has the direct solution, and is
    // inverted below because the image needs to go from output pixel to square.
    auto toQuad = detail::Homography::squareToQuad(*square);
    if (!toQuad) return nullptr;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Point& p : *square)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    IRect extent = IRect::covering(Rect{x0, y0, x1 - x0, y1 - y0});
    // covering clamps huge coordinates to the infinite markers, so this also refuses
    // quadrilaterals too large for a finite pixel extent.
    if (extent.empty() || extent.isInfinite()) return nullptr;
    return std::make_shared<detail::PerspectiveTransformImage>(image, extent, toQuad->inverted());
}

ImagePtr affineTile(const ImagePtr& image, const AffineTransform& transform) {
    // An empty input would give a tile of zero size, and wrapping by a zero period yields NaN.
    if (!image || image->pixelExtent().isInfinite() || image->pixelExtent().empty()) return nullptr;
    // inverted() returns a singular transform unchanged, so without this test the tiles would be
    // sampled through the forward transform.
    if (transform.determinant() == 0 || !std::isfinite(transform.determinant())) return nullptr;
    return std::make_shared<detail::TileImage>(image, transform);
}

namespace detail {

namespace {

// The four corners as the perspective filters take them by name; none when one is missing.
std::optional<Quadrilateral> quadInputs(const Filter& f) {
    // The names must match those in quadInputAttributes, which both perspective filters declare as
    // their inputs.
    auto tl = f.vector("inputTopLeft"), tr = f.vector("inputTopRight"), br = f.vector("inputBottomRight"),
         bl = f.vector("inputBottomLeft");
    if (!tl || !tr || !br || !bl) return std::nullopt;
    return Quadrilateral{{tl->x(), tl->y()}, {tr->x(), tr->y()}, {br->x(), br->y()}, {bl->x(), bl->y()}};
}

const std::vector<FilterInputAttributes> quadInputAttributes = {
    imageInput(), vectorInput("inputTopLeft"), vectorInput("inputTopRight"), vectorInput("inputBottomRight"),
    vectorInput("inputBottomLeft")};

} // namespace

// Connects filter names to the functions above. Each entry pairs a function that reads the named
// inputs and builds the image with the categories and input descriptions; parameters are checked
// by the functions it calls, not here.
void addGeometryFilters(const FilterRegistrar& add) {
    add("CILanczosScaleTransform", {[](const Filter& f) {
                                        // The fallbacks of 1 make a filter with only an image set
                                        // return that image unchanged.
                                        return lanczosScale(f.image(), f.number("inputScale", 1.0),
                                                            f.number("inputAspectRatio", 1.0));
                                    },
                                    {"CICategoryGeometryAdjustment"},
                                    "",
                                    {imageInput(), numberInput("inputScale", 1), numberInput("inputAspectRatio", 1)}});

    add("CIPerspectiveCorrection", {[](const Filter& f) -> ImagePtr {
                                        auto quad = quadInputs(f);
                                        // A missing corner gives a null image instead of a guessed
                                        // quadrilateral.
                                        return quad ? perspectiveCorrection(f.image(), *quad) : nullptr;
                                    },
                                    {"CICategoryGeometryAdjustment"},
                                    "",
                                    quadInputAttributes});

    add("CIPerspectiveTransform", {[](const Filter& f) -> ImagePtr {
                                       auto quad = quadInputs(f);
                                       return quad ? perspectiveTransform(f.image(), *quad) : nullptr;
                                   },
                                   {"CICategoryGeometryAdjustment"},
                                   "",
                                   quadInputAttributes});

    add("CIAffineTile", {[](const Filter& f) {
                             // Without a transform the identity is used, which repeats the image
                             // at its own size.
                             return affineTile(f.image(),
                                               f.value("inputTransform").transform().value_or(AffineTransform{}));
                         },
                         {"CICategoryTileEffect"},
                         "",
                         {imageInput(), transformInput("inputTransform")}});
}

} // namespace detail
} // namespace platform::imaging
