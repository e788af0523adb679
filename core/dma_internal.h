#pragma once
// State shared by the DMA controller's files.
#include <stdint.h>

#include "core/dma.h"

namespace dma_detail {

constexpr uint32_t kChcrToDevice = 1u << 0;
constexpr uint32_t kChcrStepBack = 1u << 1;
constexpr uint32_t kChcrBusy = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMaster = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7Fu << 24;
constexpr uint32_t kRamAddrMask = 0x1FFFFC;
constexpr uint32_t kMadrMask = 0xFFFFFF; // the address register has 24 bits
constexpr uint32_t kRamEnd = 0x200000;

struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
};

struct DmaAsyncState {
    uint8_t active;
    uint8_t started;
    uint32_t requested_words;
    uint32_t remaining_words;
    uint32_t cycles_accum; // CPU cycles credited and not yet spent on words
    uint32_t start_addr;
};

struct DmaDelayedComplete {
    uint8_t pending;
    uint32_t words;
    uint32_t countdown;
};

struct DmaController {
    DmaChannelRegs channels[PSX_DMA_CHANNELS];
    uint32_t dpcr;
    uint32_t dicr; // as stored; bit 31 is computed on read
    DmaAsyncState mdec_async[2];
    DmaAsyncState cdrom_async;
    DmaDelayedComplete delayed_complete[PSX_DMA_CHANNELS];
    uint32_t ch_initiator_pc[PSX_DMA_CHANNELS];
};

extern DmaController g_dma;

inline uint32_t effective_dicr(uint32_t dicr) {
    const bool irq = (dicr & kDicrForce) || ((dicr & kDicrMaster) && (dicr & kDicrFlags));
    return (dicr & 0x7FFFFFFFu) | (irq ? 0x80000000u : 0);
}
inline uint32_t sync_mode(uint32_t chcr) {
    return (chcr >> 9) & 3;
}
inline bool channel_enabled(int ch) {
    return (g_dma.dpcr >> (4 * ch + 3)) & 1;
}
inline uint32_t step_of(uint32_t chcr) {
    return (chcr & kChcrStepBack) ? uint32_t(-4) : 4u;
}
inline uint32_t ram_addr(uint32_t a) {
    return a & kRamAddrMask;
}

// BS (0 meaning 0x10000) times BA in sync mode 1 (BA 0 meaning 1); channel 3 with BS 0 takes the
// current sector's word count.
uint32_t general_word_count(int ch);

// A block-synchronised channel's block count (BCR bits 16-31) counts down as its blocks move:
// the blocks not yet wholly moved of the words left.
void note_words_left(int ch, uint32_t words_left);
void complete_transfer(int ch);
void cancel_async_transfer(int ch);

// Channel bodies, run by try_execute between the current-channel bookkeeping.
void run_mdec_start(int ch, uint32_t words);
void run_gpu(void);
void run_cdrom_start(uint32_t words);
void run_spu(uint32_t words);
void run_expansion(uint32_t words);
void run_ot_clear(void);

} // namespace dma_detail

// Diagnostic records (dma_diagnostics.cpp).
namespace dma_detail {

void trace_start(int ch, uint32_t words);
void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before);
void trace_complete(int ch, uint32_t dicr_before, uint32_t i_stat_before);

void history_open(void);
void history_note_words(const uint32_t* words, uint32_t count);
void history_close(bool completed, uint32_t final_addr);
bool history_is_open(void);

void cd_dma_log_transfer(uint32_t start_addr, uint32_t length);

} // namespace dma_detail
