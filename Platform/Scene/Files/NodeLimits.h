// Internal to the scene file readers (namespace detail): the bounds a node tree read from a file must keep, so that
// the recursive walks over scene trees everywhere stay far from the end of the stack.
#pragma once

namespace platform::scene::detail {

inline constexpr int kMaximumNodeDepth = 256;

} // namespace platform::scene::detail
