// The 288-byte register snapshot: layout, round trip, refusal of bad images, and the text dump.
#include "gpu_fixture.h"

#include "gpu/gpu_internal.h"

#include <cstring>

namespace {

using Image = std::vector<uint8_t>;

Image snapshot() {
    Image im(gpu_snapshot_bytes());
    gpu_snapshot_write(im.data());
    return im;
}

uint32_t le32(const Image& im, size_t at) {
    return uint32_t(im[at]) | uint32_t(im[at + 1]) << 8 | uint32_t(im[at + 2]) << 16 |
           uint32_t(im[at + 3]) << 24;
}

void put32(Image& im, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        im[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A GPU in the middle of things: a shaded poly-line with a held vertex, a half-read download.
void busy_gpu() {
    gp0({0xE1000123u, 0xE3000000u | 3u << 10 | 4u, 0xE4000000u | 200u << 10 | 300u,
         0xE5000000u | (0x7F0u << 11) | 9u, 0xE2000ABCu});
    gpu_write_gp1(0x08000000u | 0x25);
    gpu_write_gp1(0x05000000u | 40u << 10 | 320u);
    gp0({0xC0000000u, 0u, 0x00020003u});
    gpu_read_gpuread();
    gp0({0x5A000000u | 0x00F8u, 7u << 16 | 5u});
}

TEST_F(GpuTest, SnapshotLayoutAndRoundTrip) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    busy_gpu();
    const Image before = snapshot();
    EXPECT_EQ(le32(before, 140), uint32_t(GP0_SHADED_POLYLINE));
    EXPECT_EQ(le32(before, 226), uint32_t(14)); // polyline_prev_x sits unaligned at 226
    EXPECT_EQ(le32(before, 230), uint32_t(-9));
    EXPECT_EQ(le32(before, 64), uint32_t(9)); // draw_offset_x
    EXPECT_EQ(le32(before, 68), uint32_t(-16));
    EXPECT_EQ(le32(before, 112), 320u);

    gpu_write_gp1(0x00000000u);
    ASSERT_NE(snapshot(), before);
    ASSERT_EQ(gpu_snapshot_read(before.data(), before.size()), 1);
    EXPECT_EQ(snapshot(), before);
    // The restored poly-line continues with its next word (a colour, then a vertex).
    gpu_test_calls().clear();
    gp0({0x0000F800u, 7u << 16 | 25u, 0x55555555u});
    EXPECT_EQ(calls_named("sline"), (std::vector<std::string>{"sline(14,-9,31,34,-9,992)"}));
}

TEST_F(GpuTest, SnapshotRefusesBadImagesAndChangesNothing) {
    busy_gpu();
    const Image good = snapshot();
    EXPECT_EQ(gpu_snapshot_read(good.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);

    struct Corruption {
        size_t offset;
        uint32_t value;
    };
    const Corruption cases[] = {
        {140, 5},    // no such state
        {208, 17},   // more words collected than the buffer holds
        {212, 40},   // words needed beyond the buffer
        {240, 3},    // poly-line hold value
        {260, 2},    // read flag
        {276, 2000}, // 24-bit span end beyond VRAM
    };
    for (const Corruption& c : cases) {
        Image bad = good;
        put32(bad, c.offset, c.value);
        gpu_write_gp1(0x00000000u);
        const Image reset = snapshot();
        EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0) << c.offset;
        EXPECT_EQ(snapshot(), reset) << c.offset;
    }

    // A download whose cursor lies outside its rectangle.
    Image bad = good;
    bad[272] = 9; // vram_read_col >= w (3)
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
    // An upload stream with a zero-width rectangle.
    bad = good;
    put32(bad, 140, GP0_CPU_TO_VRAM);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
}

TEST_F(GpuTest, CosimDump) {
    char tiny[2] = {'x', 'x'};
    gpu_cosim_dump(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, " ");

    std::vector<char> big(4096);
    gp0({0xE1000005u});
    gpu_cosim_dump(big.data(), big.size());
    const std::string text(big.data());
    EXPECT_EQ(text.rfind(" texpage_x 5 texpage_y 0 ", 0), 0u) << text;
    EXPECT_NE(text.find(" gp0_cmd_buf0 e1000005 gp0_cmd_buf1 00000000"), std::string::npos);
    EXPECT_NE(text.find(" h_display_x2 c00 "), std::string::npos);
    EXPECT_EQ(text.find("s_d24"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    std::vector<char> cut(40, 'x');
    gpu_cosim_dump(cut.data(), cut.size());
    EXPECT_EQ(std::strlen(cut.data()), 39u);
}

} // namespace

// Each display and drawing field holds only what its command stores: the largest such value
// restores, the next one is refused. Offsets are the image layout's.
TEST_F(GpuTest, SnapshotFieldsStayWithinWhatTheCommandsStore) {
    busy_gpu();
    const Image good = snapshot();
    struct Bound {
        size_t offset;
        uint32_t last_ok, first_bad;
    };
    const Bound bounds[] = {
        {0, 15, 16},                             // texture page x
        {8, 3, 4},                               // semi-transparency
        {28, 0xFFFFF, 0x100000},                 // texture window
        {48, 1023, 1024},                        // drawing area left
        {60, 1023, 1024},                        // drawing area bottom
        {64, 1023, 1024},                        // drawing offset x
        {68, uint32_t(-1024), uint32_t(-1025)},  // drawing offset y
        {72, 3, 4},                              // horizontal resolution
        {88, 1, 2},                              // 24-bit depth flag
        {104, 3, 4},                             // DMA direction
        {112, 1023, 1024},                       // display area x
        {116, 511, 512},                         // display area y
        {120, 0xFFF, 0x1000},                    // horizontal range start
        {124, 0xFFF, 0x80000000u},               // horizontal range end
        {132, 0x3FF, 0x400},                     // vertical range end
        {226, uint32_t(-2048), uint32_t(-2049)}, // poly-line x
    };
    for (const Bound& b : bounds) {
        Image image = good;
        put32(image, b.offset, b.first_bad);
        gpu_write_gp1(0x00000000u);
        const Image reset = snapshot();
        EXPECT_EQ(gpu_snapshot_read(image.data(), image.size()), 0) << b.offset;
        EXPECT_EQ(snapshot(), reset) << b.offset;
        put32(image, b.offset, b.last_ok);
        EXPECT_EQ(gpu_snapshot_read(image.data(), image.size()), 1) << b.offset;
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        EXPECT_GT(info.width, 0) << b.offset;
        EXPECT_LE(info.width, 640) << b.offset;
    }
}

// An image claiming a display at the far end of the 32-bit range: refused, where it once gave a
// negative width and an overflowing 24-bit readout.
TEST_F(GpuTest, SnapshotWithOutlandishDisplayIsRefused) {
    Image image = snapshot();
    put32(image, 88, 1);           // 24-bit
    put32(image, 112, 0x7FFFFFF0); // display area x
    put32(image, 120, 0);
    put32(image, 124, 0x80000000u);
    gpu_write_gp1(0x00000000u);
    const Image reset = snapshot();
    EXPECT_EQ(gpu_snapshot_read(image.data(), image.size()), 0);
    EXPECT_EQ(snapshot(), reset);
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_GT(info.width, 0);
}
