#include "tests/support/fixture_files.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <map>
#include <stdexcept>

std::vector<std::string> sorted_file_names(const std::filesystem::path& folder,
                                           const std::string& prefix,
                                           const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == extension)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t guest_word(const std::string& words_file, std::span<const char* const> names,
                    const std::string& name) {
    static std::map<std::string, std::string> images;
    auto found = images.find(words_file);
    if (found == images.end())
        found = images
                    .emplace(words_file, read_file_bytes(std::string(CORVANE_GUEST_DIR) + "/" +
                                                         words_file + ".bin"))
                    .first;
    const std::string& image = found->second;
    for (size_t i = 0; i < names.size(); ++i) {
        if (name != names[i]) continue;
        if (image.size() < 4 * (i + 1)) throw std::runtime_error(words_file + " not built");
        uint32_t word = 0;
        for (int b = 3; b >= 0; --b)
            word = (word << 8) | static_cast<uint8_t>(image[4 * i + b]);
        return word;
    }
    throw std::runtime_error("unknown instruction word " + name);
}
