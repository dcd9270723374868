// The end of a program's background work, before it exits: map renders still queued are cancelled and those running
// finish, the queues kept for the whole process stop their workers, and the main queue is run dry, so no worker is
// left running while the program's statics are destroyed. Every program of the system calls it on its main thread
// once its last document is let go.
#pragma once

namespace surfkit {

// False when an operation was still running when it gave up (after about ten seconds); the program should then end
// without destroying its statics (std::_Exit).
bool finishProcessWork();

} // namespace surfkit
