// What the emulation thread pays per memory-card frame the guest saves: copying the frame in and
// handing the slot to the card writer thread, beside writing and syncing the whole card file on
// the spot (the reference, measured in the same run on the same folder).
#include "bench/ratio.h"
#include "input/memcard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A fresh card folder under the system's temporary folder, bound to slot 1 for one benchmark.
class CardFolder {
  public:
    CardFolder() {
        char name[] = "/tmp/corvane-memcard-bench-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
        MemcardSlotPaths paths{};
        paths.slot[0].enabled = 1;
        memcard_init_slots(path_.c_str(), &paths);
    }
    ~CardFolder() {
        memcard_flush_all();
        MemcardSlotPaths none{};
        memcard_init_slots("", &none);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

  private:
    std::string path_;
};

void frame_of(uint8_t* frame, uint32_t n) {
    for (int i = 0; i < MEMCARD_FRAME_SIZE; ++i)
        frame[i] = uint8_t(n * 31 + i);
}

// Saves one frame per iteration and hands the slot on with `hand`.
void save_frames(benchmark::State& state, void (*hand)(uint32_t slot)) {
    CardFolder folder;
    uint8_t frame[MEMCARD_FRAME_SIZE];
    uint32_t n = 0;
    for (auto _ : state) {
        frame_of(frame, n);
        memcard_write_sector(0, 64 + n % 960, frame);
        hand(0);
        ++n;
    }
}

void BM_memcard_frame_handed_to_writer(benchmark::State& state) {
    save_frames(state, memcard_flush_later);
}

void BM_memcard_frame_written_in_place(benchmark::State& state) {
    save_frames(state, [](uint32_t slot) { memcard_flush(slot); });
}

} // namespace

BENCHMARK(BM_memcard_frame_handed_to_writer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcard_frame_written_in_place)->Unit(benchmark::kMicrosecond);
// Printed as the reference over the handed frame: the handed frame costs thousands of times
// less, which a three-decimal ratio the other way round would show as 0.000.
CORVANE_BENCH_RATIO("BM_memcard_frame_written_in_place", "BM_memcard_frame_handed_to_writer");
