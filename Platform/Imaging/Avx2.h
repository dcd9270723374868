// Engine internals (platform::imaging::detail): eight-lane loops where the processor has AVX2, checked at run time,
// as the build targets plain x86-64. Only AVX2 is enabled for those functions, not FMA, so products and sums round
// exactly as in the scalar code.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMATEX_AVX2 1
#include <immintrin.h>
#define LUMATEX_TARGET_AVX2 __attribute__((target("avx2")))

namespace platform::imaging::detail {

inline bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

} // namespace platform::imaging::detail
#endif
