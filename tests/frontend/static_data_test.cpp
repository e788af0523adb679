// The program's zero-initialised static data stays small: the large diagnostic rings are made on
// first use, so a run that never uses them neither maps them nor has the leak checker scan them
// at exit (in static storage they made every test process slow to start and to leave).
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// Zero-filled bytes the loader adds past each loadable segment's file contents, read from the
// executable's program headers.
uint64_t zero_initialised_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (!in || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return UINT64_MAX;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    in.seekg(std::streamoff(header.e_phoff));
    in.read(reinterpret_cast<char*>(segments.data()),
            std::streamsize(segments.size() * sizeof(Elf64_Phdr)));
    if (!in) return UINT64_MAX;
    uint64_t bytes = 0;
    for (const Elf64_Phdr& s : segments)
        if (s.p_type == PT_LOAD) bytes += s.p_memsz - s.p_filesz;
    return bytes;
}

TEST(StaticData, ProgramCarriesNoLargeRingsInStaticStorage) {
    const uint64_t bytes = zero_initialised_bytes(CORVANE_PROGRAM);
    ASSERT_NE(bytes, UINT64_MAX) << "cannot read the program headers of " << CORVANE_PROGRAM;
    // The tables that stay (RAM, VRAM, the overlay indexes, the crash report's buffer) come to
    // about 74 MiB; the audio trace's taps alone were 64 MiB, all the rings together 290 MiB.
    constexpr uint64_t kBudget = 96u << 20;
    EXPECT_LT(bytes, kBudget) << CORVANE_PROGRAM;
}

} // namespace
