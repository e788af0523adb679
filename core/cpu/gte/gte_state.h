#pragma once
// The GTE's working record and its operations. A command copies the COP2 bank into a GTEState,
// runs one operation on it and writes it back in canonical form (gte.h).
#include <array>
#include <cstdint>

#include "core/cpu/cpu_state.h"

namespace Corvane::GTE {

struct GTEVector {
    int16_t x, y, z;
};

struct GTEScreenXY {
    int16_t x, y;
};

struct GTEState {
    GTEVector V[3];
    GTEScreenXY SXY[4]; // SXY0, SXY1, SXY2, SXYP
    uint16_t SZ[4];
    uint8_t RGBC[4]; // R, G, B, CODE
    uint8_t RGB[3][4];
    int16_t RT[9];
    int32_t TR[3];
    int16_t LLM[9];
    int32_t BK[3];
    int16_t LCM[9];
    int32_t FC[3];
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR[4];
    int32_t MAC[4];
    uint16_t OTZ;
    int32_t LZCS, LZCR;
    uint32_t RES1; // a plain data register no command uses
    uint32_t FLAG;
};

// Command word fields.
constexpr uint32_t kCmdOpMask = 0x3F;
constexpr uint32_t kCmdLm = 1u << 10;
constexpr uint32_t kCmdSf = 1u << 19;

// FLAG bits that set the error summary bit 31.
constexpr uint32_t kFlagErrorMask = 0x7F87E000;
constexpr uint32_t kFlagError = 1u << 31;
// FLAG with its error summary bit worked out from the other bits.
constexpr uint32_t flag_with_summary(uint32_t flag) {
    return (flag & kFlagErrorMask) ? flag | kFlagError : flag;
}

// Operation codes (the command word's low 6 bits).
enum GTEOp : uint32_t {
    kOpRTPS = 0x01,
    kOpNCLIP = 0x06,
    kOpOP = 0x0C,
    kOpDPCS = 0x10,
    kOpINTPL = 0x11,
    kOpMVMVA = 0x12,
    kOpNCDS = 0x13,
    kOpCDP = 0x14,
    kOpNCDT = 0x16,
    kOpNCCS = 0x1B,
    kOpCC = 0x1C,
    kOpNCS = 0x1E,
    kOpNCT = 0x20,
    kOpSQR = 0x28,
    kOpDPCL = 0x29,
    kOpDPCT = 0x2A,
    kOpAVSZ3 = 0x2D,
    kOpAVSZ4 = 0x2E,
    kOpRTPT = 0x30,
    kOpGPF = 0x3D,
    kOpGPL = 0x3E,
    kOpNCCT = 0x3F,
};

void gte_rtps(GTEState& s, uint32_t cmd);
void gte_rtpt(GTEState& s, uint32_t cmd);
void gte_nclip(GTEState& s, uint32_t cmd);
void gte_op(GTEState& s, uint32_t cmd);
void gte_dpcs(GTEState& s, uint32_t cmd);
void gte_intpl(GTEState& s, uint32_t cmd);
void gte_mvmva(GTEState& s, uint32_t cmd);
void gte_ncds(GTEState& s, uint32_t cmd);
void gte_cdp(GTEState& s, uint32_t cmd);
void gte_ncdt(GTEState& s, uint32_t cmd);
void gte_nccs(GTEState& s, uint32_t cmd);
void gte_cc(GTEState& s, uint32_t cmd);
void gte_ncs(GTEState& s, uint32_t cmd);
void gte_nct(GTEState& s, uint32_t cmd);
void gte_sqr(GTEState& s, uint32_t cmd);
void gte_dpcl(GTEState& s, uint32_t cmd);
void gte_dpct(GTEState& s, uint32_t cmd);
void gte_avsz3(GTEState& s, uint32_t cmd);
void gte_avsz4(GTEState& s, uint32_t cmd);
void gte_gpf(GTEState& s, uint32_t cmd);
void gte_gpl(GTEState& s, uint32_t cmd);
void gte_ncct(GTEState& s, uint32_t cmd);

// Runs a command on the CPU record's bank: the projection report of RTPS and RTPT, copy-in,
// operation, canonical write-back and the start of the command's latency. Indexed by the
// command's operation code; null for an undefined command.
using CommandRunner = void (*)(CPUState* cpu, uint32_t cmd);
extern const std::array<CommandRunner, 64> kCommandRunners;

// Perspective division of H by SZ3 through the reciprocal table: the 17-bit quotient, and
// whether it overflowed (H not below 2 * SZ3).
uint32_t gte_divide(uint16_t h, uint16_t sz3, bool* overflow);
// One entry (0..256) of the reciprocal table, built on first use.
uint8_t gte_div_table_entry(unsigned index);

// Register access straight on a working record, with the MFC2/MTC2/CFC2/CTC2 rules and no side
// effects beyond the record.
uint32_t gte_mfc2(const GTEState& s, uint32_t reg);
void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState& s, uint32_t reg);
void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value);

} // namespace Corvane::GTE
