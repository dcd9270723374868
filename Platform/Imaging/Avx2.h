// Engine internals (platform::imaging::detail): eight-lane loops where the processor has AVX2, checked at run time,
// as the build targets plain x86-64. Only AVX2 is enabled for those functions, not FMA, so products and sums round
// exactly as in the scalar code.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMATEX_AVX2 1
#include <immintrin.h>

#include <atomic>
#define LUMATEX_TARGET_AVX2 __attribute__((target("avx2")))

namespace platform::imaging::detail {

// Whether the eight-lane loops may run where the processor has them; tests switch them off to check the scalar code.
inline std::atomic<bool>& avx2Allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

inline bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && avx2Allowed().load(std::memory_order_relaxed);
}

// Eight pixels given one register a channel, stored as interleaved RGBA floats (32 values from o).
LUMATEX_TARGET_AVX2 __attribute__((always_inline)) inline void storeInterleaved8(__m256 r, __m256 g, __m256 b, __m256 a,
                                                                                 float* o) {
    const __m256 rg0 = _mm256_unpacklo_ps(r, g), rg1 = _mm256_unpackhi_ps(r, g);
    const __m256 ba0 = _mm256_unpacklo_ps(b, a), ba1 = _mm256_unpackhi_ps(b, a);
    const __m256 p04 = _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p15 = _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 p26 = _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p37 = _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(p04, p15, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(p26, p37, 0x20));
    _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(p04, p15, 0x31));
    _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(p26, p37, 0x31));
}

} // namespace platform::imaging::detail
#endif
