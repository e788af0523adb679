// Mod archives: the ZIP central directory, then the data of every entry small enough to expand
// here (the reader's own cap on declared sizes is far above what a fuzz run should allocate).
#include "mods/mod_zip_reader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<CorvaneV4::ZipEntry> entries;
    std::string error;
    if (!CorvaneV4::read_zip_directory(archive, entries, &error)) return 0;
    std::vector<uint8_t> out;
    for (const CorvaneV4::ZipEntry& entry : entries)
        if (entry.uncompressed_size <= (1u << 20))
            (void)read_zip_entry(archive, entry, out, &error);
    return 0;
}
