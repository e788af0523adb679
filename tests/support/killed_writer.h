#pragma once
// Kills a writer at a chosen point of platform::write_file_atomic: the write runs in a child
// process that stops there and is killed, so what a crash at that point leaves behind is checked
// on every run, however fast the machine or however the scheduler stops processes.
#include <functional>

#include "platform/atomic_file.h"

// True when the child reached `stage` in its first atomic write and was killed there; false when
// its write ended, or failed, before that point.
bool kill_writer_at(platform::AtomicWriteStage stage, const std::function<void()>& write);
