#pragma once
// Scriptable stand-ins for the devices behind the I/O dispatch and DMA. The linker routes the
// machine core's calls of the device functions to the __wrap_ forms in fake_devices.cpp, which
// record every call and answer from the script below.
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "media/cdrom.h"

struct DeviceCall {
    std::string fn;
    uint32_t a = 0;
    uint32_t b = 0;
    bool operator==(const DeviceCall& o) const { return fn == o.fn && a == o.a && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const DeviceCall& c);

struct FakeDevices {
    // Register calls (reads, writes, ticks and card hooks), in order.
    std::vector<DeviceCall> calls;
    // Value every register read returns (the address is added so that reads can be told apart).
    uint32_t read_base = 0xA0000000;

    // GPU.
    std::vector<uint32_t> gp0_words;
    std::vector<uint32_t> gp0_sources;
    std::vector<std::pair<uint32_t, uint32_t>> list_nodes; // (address, word count)
    uint32_t gpuread_next = 0x11110000;                    // increments per read

    // CD-ROM: words handed out while `cdrom_words` holds any.
    std::deque<uint32_t> cdrom_words;
    bool cdrom_request = true; // the data-request bit
    uint32_t sector_word_count = 512;
    int32_t setloc_lba = -1;
    CdromDebugSnapshot snapshot{};

    // SPU.
    std::vector<uint32_t> spu_written;
    uint32_t spu_read_next = 0x55550000;
    std::vector<DeviceCall> audio_events;

    // MDEC: input accepted while `mdec_in_capacity` is nonzero (bulk calls take at most
    // `mdec_in_chunk`), output handed out from `mdec_out`.
    uint32_t mdec_in_capacity = 0;
    uint32_t mdec_in_chunk = 0xFFFFFFFF;
    std::vector<uint32_t> mdec_in;
    uint32_t mdec_bulk_calls = 0;
    std::deque<uint32_t> mdec_out;
    std::vector<DeviceCall> mdec_debug;

    // SIO card hold.
    bool hold_imask_bit7 = false;

    // Overlay capture hooks and interrupt raises.
    std::vector<DeviceCall> captures;
    std::vector<DeviceCall> irq_raises;
};

extern FakeDevices g_fake;
void fake_devices_reset();
