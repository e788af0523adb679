// An image written by the build before the field walk, kept as a file: it still loads into the
// machine it was taken from, today's writer makes the very same bytes of that machine, and a
// load that fails part-way through the device sections leaves the machine as it was.
#include "state_fixture.h"

#include "core/event_queue.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(CORVANE_STATE_TESTS) / "fixtures/perturbed6.state";

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class OlderImageTest : public StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        image = read_file(kFixture);
        // Written only by a build whose layout is the one the file is meant to pin down.
        if (std::getenv("CORVANE_UPDATE_FIXTURE")) {
            perturb(6);
            image = save();
            std::ofstream(kFixture, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        }
        ASSERT_GT(image.size(), size_t(BOOT_STATE_HEADER_BYTES)) << kFixture;
    }
    std::vector<uint8_t> image;
};

TEST_F(OlderImageTest, LoadsIntoTheMachineItWasTakenFromAndIsWrittenAgainByteForByte) {
    perturb(6);
    const Digests taken = digests();
    const CPUState cpu_taken = cpu;
    // The event queue is the one section the older image lacks; every other byte is the same.
    const std::vector<uint8_t> today = save();
    EXPECT_EQ(without_section(today, BOOT_STATE_SEC_EVENTS), image)
        << "today's writer no longer makes the older image's bytes";
    EXPECT_NE(today, image);

    perturb(9);
    ASSERT_NE(digests(), taken);
    psx_event_schedule(PSX_EVENT_DMA, 77);
    ASSERT_EQ(load(image), 1) << boot_state_last_error();
    EXPECT_EQ(digests(), taken);
    // No queue in the image: none is kept from before it, and the first catch-up rebuilds it.
    EXPECT_EQ(psx_event_head_cycle(), PSX_EVENT_NEVER);
    EXPECT_EQ(std::memcmp(cpu.gpr, cpu_taken.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(cpu.pc, cpu_taken.pc);
}

// Each device section in turn made unreadable (a payload no walk accepts): the devices restored
// before it are put back and nothing else is applied.
TEST_F(OlderImageTest, AFailureInAnyDeviceSectionRollsTheEarlierOnesBack) {
    const uint32_t devices[] = {BOOT_STATE_SEC_GPU, BOOT_STATE_SEC_SPU, BOOT_STATE_SEC_CDROM,
                                BOOT_STATE_SEC_DMA, BOOT_STATE_SEC_SIO, BOOT_STATE_SEC_MDEC};
    for (uint32_t id : devices) {
        SCOPED_TRACE(id);
        // The image without its check, one device section cut to three bytes.
        std::vector<uint8_t> edited(image.begin(), image.begin() + BOOT_STATE_HEADER_BYTES);
        uint32_t count = 0;
        for (const SectionAt& s : section_walk(image)) {
            if (s.id == BOOT_STATE_SEC_CHECK) continue;
            const uint8_t* head = image.data() + s.head;
            if (s.id != id) {
                edited.insert(edited.end(), head,
                              head + BOOT_STATE_SECTION_HEAD_BYTES + size_t(s.length));
            } else {
                uint8_t cut[BOOT_STATE_SECTION_HEAD_BYTES + 3] = {};
                std::memcpy(cut, &id, 4);
                cut[8] = 3;
                edited.insert(edited.end(), cut, cut + sizeof cut);
            }
            count++;
        }
        std::memcpy(&edited[28], &count, 4);
        perturb(11);
        const Digests before = digests();
        const CPUState cpu_before = cpu;
        EXPECT_EQ(load(edited), 0);
        EXPECT_NE(std::string(boot_state_last_error()).find("section " + std::to_string(id)),
                  std::string::npos)
            << boot_state_last_error();
        EXPECT_EQ(digests(), before);
        EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
    }
}

} // namespace
