// The pixel memory the imaging layer keeps after use: the mappings of released large bitmaps and the blocks of
// released render buffers wait for the next render of about their size, which then needs no fresh pages. While no
// render runs they are only held; releaseIdleMemory gives them back to the system.
//
// Thread-safety: safe to call from any thread, also while renders run (they keep what they hold).
#pragma once

namespace platform::imaging {

void releaseIdleMemory();
// Gives back only the blocks of released render buffers (a render's whole intermediate images): they come back in
// large pages, whose fresh faults cost little beside the render. Released bitmaps stay kept: a fresh one costs the
// zero fill of its pages, a pass as long as the render's own output pass.
void releaseIdleRenderBuffers();

namespace detail {
// The two halves of releaseIdleMemory.
void releaseIdleBitmapMemory();
void releaseIdleBufferMemory();
} // namespace detail

} // namespace platform::imaging
