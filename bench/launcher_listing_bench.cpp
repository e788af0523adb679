// The two folder walks the launcher repeats every frame while they are on screen: the shader
// preset scan of the display panel and the built-in file browser's listing, each over a folder
// of 10,000 entries, beside a 60 Hz frame (BM_SixtyHertzFrame of the launcher frame benchmark):
// the printed ratio is the share of a frame one walk takes.
#include "launcher/launcher_file_browser.h"
#include "launcher/launcher_shader_presets.h"

#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 10,000 entries: shader files of both kinds, disc images, other files and a few folders.
const fs::path& big_folder() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return fs::path();
        const fs::path root = fs::path(pattern) / "shaders";
        fs::create_directories(root);
        static const char* const kinds[] = {".glsl", ".glslp", ".cue", ".bin", ".txt"};
        for (int i = 0; i < 9900; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "preset-%05d%s", (i * 7919) % 10000, kinds[i % 5]);
            if (FILE* f = std::fopen((root / name).c_str(), "wb")) std::fclose(f);
        }
        // Folders last changed a while ago: a fresh one is listed again every time.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (int i = 0; i < 100; ++i) {
            fs::create_directories(root / ("folder_" + std::to_string(i)));
            fs::last_write_time(root / ("folder_" + std::to_string(i)), old);
        }
        fs::last_write_time(root, old);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir.parent_path(), ec);
        });
        return root;
    }();
    return dir;
}

void BM_ShaderPresetScan10k(benchmark::State& state) {
    const fs::path& dir = big_folder();
    std::vector<ShaderPresetEntry> list;
    for (auto _ : state) {
        scan_shader_presets(dir, list);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["presets"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ShaderPresetScan10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowserListing10k(benchmark::State& state) {
    const fs::path& dir = big_folder();
    g_rom_picker.patterns.clear(); // every file is listed
    std::vector<PickerEntry> list;
    for (auto _ : state) {
        list.clear();
        builtin_picker_list(dir, list);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["entries"] = static_cast<double>(list.size());
}
BENCHMARK(BM_BrowserListing10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a frame pays with the caches: the preset row's refresh and the browser's listing of an
// unchanged folder.
void BM_ShaderPresetRefreshCached10k(benchmark::State& state) {
    const fs::path& dir = big_folder();
    const fs::path previous = fs::current_path();
    fs::current_path(dir.parent_path());
    std::error_code ec;
    fs::create_directories("assets", ec);
    fs::create_symlink(dir, "assets/shaders", ec);
    refresh_shader_presets();
    for (auto _ : state) {
        refresh_shader_presets();
        benchmark::DoNotOptimize(g_shader_presets.data());
    }
    state.counters["presets"] = static_cast<double>(g_shader_presets.size());
    fs::current_path(previous);
}
BENCHMARK(BM_ShaderPresetRefreshCached10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowserListingCached10k(benchmark::State& state) {
    const fs::path& dir = big_folder();
    g_rom_picker.patterns.clear();
    bool whole = false;
    size_t n = builtin_picker_list_cached(dir, &whole).size();
    for (auto _ : state) {
        n = builtin_picker_list_cached(dir, &whole).size();
        benchmark::DoNotOptimize(n);
    }
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_BrowserListingCached10k)->Unit(benchmark::kMillisecond)->UseRealTime();

CORVANE_BENCH_RATIO("BM_ShaderPresetScan10k/real_time", "BM_SixtyHertzFrame/real_time");
CORVANE_BENCH_RATIO("BM_ShaderPresetRefreshCached10k/real_time", "BM_SixtyHertzFrame/real_time");
CORVANE_BENCH_RATIO("BM_BrowserListingCached10k/real_time", "BM_SixtyHertzFrame/real_time");
CORVANE_BENCH_RATIO("BM_BrowserListing10k/real_time", "BM_SixtyHertzFrame/real_time");

} // namespace
