#include "config/game_config.h"

#include "config/game_config_tables.h"
#include "config/parse_hex.h"
#include "config/toml_text.h"
#include "config/project_paths.h"
#include "config/ps1_exe.h"
#include "config/toml_read.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace CorvaneV4 {
namespace {

namespace fs = std::filesystem;

// The code bounds a boot executable's header gives.
struct DetectedBounds {
    uint32_t load_address;
    uint32_t entry_pc;
    uint32_t text_size;
    uint32_t stack_base;
};

std::optional<DetectedBounds> detect_exe_bounds(const fs::path& exe) {
    std::string error; // an unreadable executable only means nothing was detected
    const std::optional<Corvane::PS1Executable> parsed =
        Corvane::PS1ExeParser::parse_file(exe, error);
    if (!parsed) return std::nullopt;
    const Corvane::PS1ExeHeader& h = parsed->header;
    return DetectedBounds{h.t_addr, h.pc0, (h.t_size + 0xFFFu) & ~0xFFFu, h.saved_sp};
}

void read_boot_bounds(const toml::value& game, GameConfig& config) {
    const toml::value* load = find_member(game, "load_address");
    const toml::value* entry = find_member(game, "entry_pc");
    const toml::value* size = find_member(game, "text_size");
    const toml::value* stack = find_member(game, "stack_base");
    std::optional<DetectedBounds> detected;
    if (!load || !entry || !size || !stack) detected = detect_exe_bounds(config.exe);

    if (load)
        config.load_address = parse_hex(read_string(*load), "game.load_address");
    else if (detected)
        config.load_address = detected->load_address;
    else
        throw std::runtime_error("game.toml: missing 'load_address' in [game] and could not "
                                 "auto-detect from EXE header");

    if (entry)
        config.entry_pc = parse_hex(read_string(*entry), "game.entry_pc");
    else
        config.entry_pc = detected ? detected->entry_pc : config.load_address;

    if (size)
        config.text_size = parse_hex(read_string(*size), "game.text_size");
    else if (detected)
        config.text_size = detected->text_size;
    else
        throw std::runtime_error("game.toml: missing 'text_size' in [game] and could not "
                                 "auto-detect from EXE header");

    if (stack)
        config.stack_base = parse_hex(read_string(*stack), "game.stack_base");
    else if (detected && detected->stack_base != 0)
        config.stack_base = detected->stack_base;
    else
        config.stack_base = kDefaultStackBase;
}

void read_discs(const GameConfigSource& source, const toml::value& game, GameConfig& config) {
    if (const toml::value* discs = find_member(game, "discs")) {
        for (const toml::value& disc : discs->as_array())
            config.discs.push_back(project_path(source.project_root, read_string(disc)));
    } else if (const toml::value* disc = find_member(game, "disc")) {
        config.discs.push_back(project_path(source.project_root, read_string(*disc)));
    }
}

// Returns the exe (or rom) string as written, which the recompiler block needs.
std::string read_game_table(const GameConfigSource& source, GameConfig& config) {
    const toml::value* game = find_member(source.document, "game");
    if (!game) game = find_member(source.document, "program");
    if (!game)
        throw std::runtime_error(
            fmt::format("{}: missing [game] (or [program]) block", source.file));

    config.name = read_string(toml::find(*game, "name"));
    if (const toml::value* v = find_member(*game, "id")) config.id = read_string(*v);
    if (const toml::value* v = find_member(*game, "region")) config.region = read_string(*v);
    if (const toml::value* v = find_member(*game, "players"))
        config.players = static_cast<int32_t>(read_integer(*v));

    const toml::value* exe = find_member(*game, "exe");
    if (!exe) exe = find_member(*game, "rom");
    if (!exe)
        throw std::runtime_error(
            fmt::format("{}: [game] missing 'exe' or 'rom' field", source.file));
    const std::string exe_text = read_string(*exe);
    config.exe = project_path(source.project_root, exe_text);

    read_boot_bounds(*game, config);
    read_discs(source, *game, config);
    if (const toml::value* v = find_member(*game, "disc_crc")) {
        config.disc_crc = parse_hex(read_string(*v), "game.disc_crc");
        config.has_disc_crc = true;
    }
    if (const toml::value* v = find_member(*game, "disc_sha1"))
        config.disc_sha1 = to_lower_ascii(read_string(*v));
    return exe_text;
}

void read_video_offer(const GameConfigSource& source, GameConfig& config) {
    if (const toml::value* video = find_member(source.document, "video"))
        if (const toml::value* v = find_member(*video, "offer_vulkan"))
            config.offer_vulkan = read_bool(*v);
}

toml::value parse_document(const std::string& file) {
    const std::string text = read_toml_file_text(file, file);
    try {
        return parse_toml_text(text, file);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", file, e.what()));
    }
}

GameConfig read_document(const GameConfigSource& source, GameConfig config) {
    const std::string exe_text = read_game_table(source, config);
    read_netplay_block(source, config);
    read_recompiler_block(source, exe_text, config);
    read_video_offer(source, config);
    read_function_lists(source, config);
    read_vsync_query_block(source, config);
    read_widescreen_block(source, config);
    // The runtime block comes last, so its errors show only once every other table is valid.
    config.runtime = parse_runtime_block(source.document, source.project_root);
    return config;
}

} // namespace

std::string derive_out_stem(const std::string& file_name) {
    if (file_name.size() < 4) return file_name;
    const std::string tail = to_lower_ascii(file_name.substr(file_name.size() - 4));
    if (tail == ".bin" || tail == ".exe") return file_name.substr(0, file_name.size() - 4);
    return file_name;
}

GameConfig load_game_config(const fs::path& path) {
    GameConfig config;
    config.config_path = fs::absolute(path);
    const std::string file = config.config_path.string();
    std::error_code ec;
    if (!fs::exists(config.config_path, ec) || ec)
        throw std::runtime_error(fmt::format("game config not found: {}", file));
    config.project_root = find_project_root(config.config_path);

    const toml::value document = parse_document(file);
    const GameConfigSource source{document, file, config.project_root};
    try {
        return read_document(source, std::move(config));
    } catch (const toml::type_error& e) {
        // The library names neither the key nor the type wanted: both are said here.
        const std::string said = describe_type_error(document, e);
        throw std::runtime_error(fmt::format("{}: {}", file, said.empty() ? e.what() : said));
    } catch (const toml::exception& e) {
        // The library's own errors (wrong type, not a table) already point into the file; the
        // path in front makes every loader error begin with the file it is about.
        throw std::runtime_error(fmt::format("{}: {}", file, e.what()));
    } catch (const std::out_of_range& e) {
        // A required key read without a presence check.
        throw std::runtime_error(fmt::format("{}: {}", file, e.what()));
    }
}

} // namespace CorvaneV4
