// Savestate save and load of a whole machine: a compressed image (slot files), a raw image (the
// in-memory snapshots), the copy a slot save makes on the emulation thread and its compression on
// the writer thread, and loading each back. The budget is one frame, 16 ms; the reference is
// copying the machine's 3.5 MiB of memory once. Then the paths a player uses: a slot file saved
// (the poll that serves it on the calling thread, then the writer thread's part) and loaded
// through the slot store, and one rewind capture into its ring, each beside a copy of as many
// bytes as its image holds; the rewind ring's memory at its default depth is reported.
#include "bench/ratio.h"
#include "core/dma.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate_slots.h"
#include "state/state_polls.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kFrameMs = 16.0;

// Memory like a game's: stretches of noise (code, compressed assets), of repeated words
// (tables) and of zeros.
void fill_machine(CPUState* cpu) {
    static bool done = false;
    psx_cpu_state_init(cpu);
    cpu->pc = 0x80010000u;
    if (done) return;
    done = true;
    gpu_init();
    dma_init();
    sio_init();
    mdec_init();
    cdrom_init(nullptr);
    spu_init();
    std::mt19937 rng(3);
    auto fill = [&](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; i += 4096) {
            const size_t len = std::min<size_t>(4096, n - i);
            switch (i / 4096 % 3) {
            case 0:
                for (size_t k = 0; k < len; k++)
                    p[i + k] = uint8_t(rng());
                break;
            case 1:
                for (size_t k = 0; k < len; k++)
                    p[i + k] = uint8_t(k % 16 * 17);
                break;
            default:
                std::memset(p + i, 0, len);
            }
        }
    };
    fill(memory_get_ram_ptr(), 2u << 20);
    fill(reinterpret_cast<uint8_t*>(gpu_get_vram()), 1u << 20);
    fill(spu_get_ram_ptr(), spu_get_ram_bytes());
}

void report(benchmark::State& state, size_t bytes) {
    state.counters["image_bytes"] = double(bytes);
    // Frames of 16 ms one operation takes (wall time): below 1 is within the budget.
    state.counters["frames_per_op"] =
        benchmark::Counter(double(state.iterations()) * kFrameMs / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The savestate code reports every save and load on standard error; keep it out of the report.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        null_ = std::fopen("/dev/null", "w");
        dup2(fileno(null_), 2);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::fclose(null_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
    FILE* null_ = nullptr;
};

using SaveFn = int (*)(const CPUState*, uint32_t, uint32_t, uint8_t**, size_t*);

void save_bench(benchmark::State& state, SaveFn save) {
    CPUState cpu;
    fill_machine(&cpu);
    size_t size = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (!save(&cpu, 1, 2, &data, &size)) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    report(state, size);
}

void BM_SavestateSaveCompressed(benchmark::State& state) {
    save_bench(state, boot_state_save_buffer);
}
BENCHMARK(BM_SavestateSaveCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavestateSaveRaw(benchmark::State& state) {
    save_bench(state, boot_state_save_buffer_raw);
}
BENCHMARK(BM_SavestateSaveRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// A slot save's part on the emulation thread: the machine copied, nothing compressed.
void BM_SavestateSaveCopy(benchmark::State& state) {
    save_bench(state, boot_state_save_buffer_copy);
}
BENCHMARK(BM_SavestateSaveCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer thread's part: that copy made into the compressed image.
void BM_SavestateCompressCopy(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    uint8_t* copy = nullptr;
    size_t copy_size = 0, size = 0;
    if (!boot_state_save_buffer_copy(&cpu, 1, 2, &copy, &copy_size))
        return state.SkipWithError("save failed");
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (!boot_state_compress_image(copy, copy_size, &data, &size))
            state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    std::free(copy);
    report(state, size);
}
BENCHMARK(BM_SavestateCompressCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void load_bench(benchmark::State& state, bool raw) {
    CPUState cpu;
    fill_machine(&cpu);
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!(raw ? boot_state_save_buffer_raw : boot_state_save_buffer)(&cpu, 1, 2, &data, &size)) {
        state.SkipWithError("save failed");
        return;
    }
    {
        const QuietStderr quiet;
        for (auto _ : state)
            if (!boot_state_load_buffer(data, size, 1, 2, &cpu)) state.SkipWithError("load failed");
    }
    std::free(data);
    report(state, size);
}

void BM_SavestateLoadCompressed(benchmark::State& state) {
    load_bench(state, false);
}
BENCHMARK(BM_SavestateLoadCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavestateLoadRaw(benchmark::State& state) {
    load_bench(state, true);
}
BENCHMARK(BM_SavestateLoadRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one copy of RAM, VRAM and sound RAM.
void BM_SavestateMemoryCopy(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    std::vector<uint8_t> copy((2u << 20) + (1u << 20) + spu_get_ram_bytes());
    for (auto _ : state) {
        std::memcpy(copy.data(), memory_get_ram_ptr(), 2u << 20);
        std::memcpy(copy.data() + (2u << 20), gpu_get_vram(), 1u << 20);
        std::memcpy(copy.data() + (3u << 20), spu_get_ram_ptr(), spu_get_ram_bytes());
        benchmark::DoNotOptimize(copy.data());
    }
    report(state, copy.size());
}
BENCHMARK(BM_SavestateMemoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;
constexpr int kSlot = 2;

// The slot store configured on a fresh temporary folder, removed again at the end.
class TempSlotStore {
  public:
    TempSlotStore() {
        char pattern[] = "/tmp/corvane_ssbench_XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        savestate_reset();
        if (!dir_.empty()) savestate_configure(dir_.c_str(), kBios, kEntry, "", 0);
    }
    ~TempSlotStore() {
        savestate_reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TempSlotStore(const TempSlotStore&) = delete;
    TempSlotStore& operator=(const TempSlotStore&) = delete;
    bool ok() const { return !dir_.empty(); }

  private:
    std::string dir_;
};

// A save request served at the poll, as the save key does; the writer thread then writes the
// compressed image through a temporary sibling renamed over the slot file, then the thumbnail.
bool request_and_poll(CPUState* cpu) {
    if (!savestate_request_save(kSlot)) return false;
    savestate_poll(cpu, cpu->pc);
    return true;
}
bool saved_slot() {
    savestate_wait_saves();
    return !savestate_take_save_failed() && savestate_slot_exists(kSlot);
}
bool save_slot(CPUState* cpu) {
    return request_and_poll(cpu) && saved_slot();
}

size_t slot_file_bytes() {
    uint8_t* data = nullptr;
    size_t size = 0;
    savestate_read_slot(kSlot, &data, &size);
    std::free(data);
    return size;
}

// A reference copy of `bytes` from the machine's memory (RAM, then VRAM and sound RAM).
void copy_bench(benchmark::State& state, size_t bytes) {
    CPUState cpu;
    fill_machine(&cpu);
    std::vector<uint8_t> from(bytes), to(bytes);
    const uint8_t* sources[] = {memory_get_ram_ptr(), reinterpret_cast<uint8_t*>(gpu_get_vram()),
                                spu_get_ram_ptr()};
    const size_t sizes[] = {2u << 20, 1u << 20, spu_get_ram_bytes()};
    for (size_t off = 0, i = 0; off < bytes; i = (i + 1) % 3) {
        const size_t n = std::min(bytes - off, sizes[i]);
        std::memcpy(from.data() + off, sources[i], n);
        off += n;
    }
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    report(state, bytes);
}

// The size of a slot file of the bench machine, measured once.
size_t slot_image_bytes() {
    static size_t bytes = 0;
    if (bytes) return bytes;
    CPUState cpu;
    fill_machine(&cpu);
    const TempSlotStore store;
    const QuietStderr quiet;
    if (store.ok() && save_slot(&cpu)) bytes = slot_file_bytes();
    return bytes;
}

// The save key's cost to the game: the poll on the calling thread (timed) while the writer
// thread finishes the previous save's file (waited for, untimed, before the next).
void BM_SlotSave(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    const TempSlotStore store;
    if (!store.ok()) return state.SkipWithError("no temporary folder");
    {
        const QuietStderr quiet;
        for (auto _ : state) {
            if (!request_and_poll(&cpu)) state.SkipWithError("slot save failed");
            state.PauseTiming();
            if (!saved_slot()) state.SkipWithError("slot save failed");
            state.ResumeTiming();
        }
    }
    report(state, slot_file_bytes());
}
BENCHMARK(BM_SlotSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole save to the file landed: the poll and the writer thread's part.
void BM_SlotSaveToFile(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    const TempSlotStore store;
    if (!store.ok()) return state.SkipWithError("no temporary folder");
    {
        const QuietStderr quiet;
        for (auto _ : state)
            if (!save_slot(&cpu)) state.SkipWithError("slot save failed");
    }
    report(state, slot_file_bytes());
}
BENCHMARK(BM_SlotSaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load's reading and checking of the slot file and the machine restored from it; what follows
// (clock resync, resuming at the restored address) is outside what a file load costs.
void BM_SlotLoad(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    const TempSlotStore store;
    if (!store.ok()) return state.SkipWithError("no temporary folder");
    const QuietStderr quiet;
    if (!save_slot(&cpu)) return state.SkipWithError("slot save failed");
    for (auto _ : state) {
        uint8_t* data = nullptr;
        size_t size = 0;
        if (!savestate_read_slot(kSlot, &data, &size) ||
            !boot_state_load_buffer(data, size, kBios, kEntry, &cpu) ||
            !savestate_pc_is_safe(cpu.pc))
            state.SkipWithError("slot load failed");
        std::free(data);
    }
    report(state, slot_file_bytes());
}
BENCHMARK(BM_SlotLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SlotImageCopy(benchmark::State& state) {
    const size_t bytes = slot_image_bytes();
    if (!bytes) return state.SkipWithError("slot save failed");
    copy_bench(state, bytes);
}
BENCHMARK(BM_SlotImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rewind at its defaults but with a capture due after every frame (the interval changes only how
// often one is taken).
bool rewind_start() {
    for (const char* name :
         {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"})
        unsetenv(name);
    psx_rewind_reset();
    psx_rewind_set_interval(1);
    return psx_rewind_configure(kBios, kEntry) != 0;
}

size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Resident bytes of the process: a buffer's pages never written take no memory.
size_t resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

void rewind_frame(CPUState* cpu) {
    psx_rewind_note_frame();
    psx_rewind_poll(cpu, cpu->pc);
}

size_t raw_image_bytes(CPUState* cpu) {
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer_raw(cpu, kBios, kEntry, &data, &size)) size = 0;
    std::free(data);
    return size;
}

// One capture at the poll of a ring already full at its default depth, so each also drops the
// oldest, as in a long session. Filling the ring first measures its memory: the heap it holds,
// images, thumbnails and slots (large buffers are mapped, so mapped bytes count too).
void BM_RewindCapture(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    const QuietStderr quiet;
    const size_t heap_before = heap_in_use(), resident_before = resident_bytes();
    if (!rewind_start()) return state.SkipWithError("rewind off");
    const uint32_t depth = psx_rewind_depth();
    for (uint32_t i = 0; i < depth; i++)
        rewind_frame(&cpu);
    if (psx_rewind_count() != depth) return state.SkipWithError("ring not filled");
    const size_t heap_full = heap_in_use(), resident_full = resident_bytes();
    const uint32_t before = psx_rewind_tick_at(depth - 1);
    for (auto _ : state)
        rewind_frame(&cpu);
    if (psx_rewind_tick_at(depth - 1) != before + state.iterations())
        state.SkipWithError("a capture was missed");
    psx_rewind_reset();
    report(state, raw_image_bytes(&cpu));
    state.counters["ring_depth"] = double(depth);
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["ring_heap_MiB"] = double(heap_full - heap_before) / kMiB;
    state.counters["ring_resident_MiB"] = double(resident_full - resident_before) / kMiB;
}
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RewindImageCopy(benchmark::State& state) {
    CPUState cpu;
    fill_machine(&cpu);
    copy_bench(state, raw_image_bytes(&cpu));
}
BENCHMARK(BM_RewindImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

CORVANE_BENCH_RATIO("BM_SavestateSaveCompressed/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateLoadCompressed/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateSaveRaw/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateSaveCopy/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateCompressCopy/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SavestateLoadRaw/real_time", "BM_SavestateMemoryCopy/real_time");
CORVANE_BENCH_RATIO("BM_SlotSave/real_time", "BM_SlotImageCopy/real_time");
CORVANE_BENCH_RATIO("BM_SlotSaveToFile/real_time", "BM_SlotImageCopy/real_time");
CORVANE_BENCH_RATIO("BM_SlotLoad/real_time", "BM_SlotImageCopy/real_time");
CORVANE_BENCH_RATIO("BM_RewindCapture/real_time", "BM_RewindImageCopy/real_time");

} // namespace
