#pragma once
// The window replies over the devices' diagnostic rings, whose entry n sits in slot n mod the
// ring's size and begins with its own number n: "total", "oldest", "entries" and "emitted" in one
// line, or the "oom" error when the reply cannot be built.
#include "debug/reply_builder.h"

#include <cstdint>
#include <functional>

// The oldest entry a ring of `slots` still holds after `total` were written.
uint64_t ring_oldest_held(uint64_t total, uint64_t slots);
// Where a window of the newest `count` entries begins: total - count, never before oldest.
uint64_t ring_newest_first(uint64_t total, uint64_t count, uint64_t oldest);
// Builds the reply in a buffer reserved for `reserve` bytes; `entries` appends the entries and
// returns how many it wrote.
void send_ring_window(int id, size_t reserve, uint64_t total, uint64_t oldest,
                      const std::function<int(ReplyBuilder&)>& entries);
// Whether a frame lies in [lo, hi]; a negative bound is no bound.
bool ring_frame_in(uint32_t frame, long lo, long hi);
