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

} // namespace platform::imaging::detail
#endif
