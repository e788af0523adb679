// Decoding and dropping blocks, the handlers of the ops the run loop calls, and the switches.
#include "core/cpu/interp_blocks_internal.h"

extern "C" {

// Blocks can overlap, so a set bit means at least one block covers the word, and clearing one
// block's bits must be followed by setting those of its neighbours again. A store at offset 0x1084
// tests word 0x421: element 0x21, bit 1.
uint32_t g_interp_block_words[0x200000 / 4 / 32];

} // extern "C"

namespace interp_blocks {

BlockLoopState g_block_loop;

__attribute__((cold, noinline)) void icache_miss_cold(CPUState* cpu, uint32_t pc) {
    psx_icache_fetch_miss(cpu, pc);
}
__attribute__((cold, noinline)) void charge_cold() {
    psx_cyc_charge(1);
}

// The delay slot included.
int op_reference(CPUState* cpu, const Op* op) {
    const uint32_t pc = op->pc, word = op->word;
    // make_op points mark at no_mark exactly when the pc has no exec bit, so comparing addresses
    // recovers that answer without working it out again.
    const bool exec_bit = op->mark != &block_loop().no_mark;
    uint32_t next;
    const int result = interp::plain_step(cpu, pc, word, &next, exec_bit);
    if (result == 0 && next != pc + 4) {
        block_loop().fallback_next = next;
        return 2;
    }
    return result;
}

// kFn is a funct code for ADD and SUB but a primary opcode for ADDI. One parameter can serve both
// because the three values differ.
template <uint32_t kFn> int op_overflowing(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t a = r[d.rs];
    const uint32_t b = kFn == MIPS_OP_ADDI ? uint32_t(mips_simm(d.word)) : r[d.rt];
    issue(cpu, d);
    uint32_t v;
    if constexpr (kFn == MIPS_FN_SUB) {
        // Returns before the register write, so the destination keeps its old value when the
        // exception is raised: 0x80000000 - 1 traps and rd is untouched.
        if (psx_gen_sub_overflows(a, b)) return interp::overflow(cpu, d.pc);
        v = a - b;
    } else {
        if (psx_gen_add_overflows(a, b)) return interp::overflow(cpu, d.pc);
        v = a + b;
    }
    r[kFn == MIPS_OP_ADDI ? d.rt : d.rd] = v;
    // The destination may be r0, which must read as zero for the next op.
    r[0] = 0;
    return 0;
}

// LWL and LWR issue inside their timed helpers, as in the executor.
template <uint32_t kOp> int op_load_merge(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t address = r[d.rs] + uint32_t(mips_simm(d.word));
    const uint32_t rt = d.rt;
    // Reads the whole aligned word around the address; the low two address bits then pick the
    // bytes to merge. For address 0x1002 the word at 0x1000 is read, and the bytes not loaded come
    // from the old value of rt.
    const uint32_t m = psx_cyc_load_word(cpu, address & ~3u, rt, 1u << d.rs);
    r[rt] = kOp == MIPS_OP_LWL ? psx_gen_lwl_merge(r[rt], m, address)
                               : psx_gen_lwr_merge(r[rt], m, address);
    r[0] = 0;
    return 0;
}

// A partial store is done as a read of the aligned word, a merge and a write of the full word, so
// the bus sees two accesses. The pc is recorded before the write, so anything the write triggers
// already finds this store's pc.
template <uint32_t kOp> int op_store_merge(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d);
    issue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t address = r[d.rs] + uint32_t(mips_simm(d.word));
    const uint32_t value = r[d.rt];
    g_debug_last_store_pc = d.pc;
    const uint32_t aligned = address & ~3u;
    const uint32_t mem = cpu->read_word(aligned);
    cpu->write_word(aligned, kOp == MIPS_OP_SWL ? interp::swl_merge(mem, value, address)
                                                : interp::swr_merge(mem, value, address));
    return 0;
}

// What decoding settles about one instruction word. A null fn means the kind alone says what to
// do; kCall entries carry a handler in fn.
struct Decoded {
    OpFn fn;
    uint8_t kind;
    bool branch; // its delay slot is decoded as the next op
};

// Depends on the order of the kind enum: the branch and jump kinds must stay contiguous from kBEQ
// to kJR. mark_timed_runs tests the same range.
constexpr bool is_branch_kind(uint8_t kind) {
    return kind >= kBEQ && kind <= kJR;
}

// BLOCK_KINDS lists kinds from all three encoding fields. Pasting the field name selects a macro
// that yields a case label for the field being switched on and nothing for the others, so the one
// list fills the funct, rt and opcode switches. The per-field macros are redefined before each
// switch.
#define DECODE_KIND(field_, name_, ...) DECODE_KIND_##field_(name_)
#define DECODE_KIND_CASE(field_, name_)                                                            \
    case MIPS_##field_##_##name_:                                                                  \
        return {nullptr, k##name_, is_branch_kind(k##name_)};
#define DECODE_TRAP(field_, name_, ...) DECODE_TRAP_##field_(name_)
#define DECODE_TRAP_CASE(field_, name_)                                                            \
    case MIPS_##field_##_##name_:                                                                  \
        return {op_overflowing<MIPS_##field_##_##name_>, kCall, false};
#define DECODE_KIND_NONE(name_)
#define DECODE_KIND_OP(name_)
#define DECODE_KIND_RI(name_)
#define DECODE_TRAP_OP(name_)
#define DECODE_KIND_FN(name_) DECODE_KIND_CASE(FN, name_)
#define DECODE_TRAP_FN(name_) DECODE_TRAP_CASE(FN, name_)

Decoded decode_special(uint32_t word) {
    switch (mips_funct(word)) {
        BLOCK_KINDS(DECODE_KIND)
        MIPS_INSNS_ALU_TRAP(DECODE_TRAP)
    case MIPS_FN_SYNC:
        return {nullptr, kNOP, false};
    default:
        return {op_reference, kCall, false}; // JALR, SYSCALL, BREAK, unsupported
    }
}

#undef DECODE_KIND_FN
#undef DECODE_TRAP_FN
#undef DECODE_KIND_RI
// From here only RI entries produce cases. An FN entry left active would put funct values into a
// switch on rt.
#define DECODE_KIND_FN(name_)
#define DECODE_TRAP_FN(name_)
#define DECODE_KIND_RI(name_) DECODE_KIND_CASE(RI, name_)

Decoded decode_regimm(uint32_t word) {
    switch (mips_rt(word)) {
        BLOCK_KINDS(DECODE_KIND)
    default:
        return {op_reference, kCall, false}; // the linking branches, unsupported
    }
}

#undef DECODE_KIND_RI
#undef DECODE_KIND_OP
#undef DECODE_TRAP_OP
#define DECODE_KIND_RI(name_)
#define DECODE_KIND_OP(name_) DECODE_KIND_CASE(OP, name_)
#define DECODE_TRAP_OP(name_) DECODE_TRAP_CASE(OP, name_)

Decoded decode(uint32_t word) {
    switch (mips_op(word)) {
    case MIPS_OP_SPECIAL:
        return decode_special(word);
    case MIPS_OP_REGIMM:
        return decode_regimm(word);
        BLOCK_KINDS(DECODE_KIND)
        MIPS_INSNS_ALU_TRAP(DECODE_TRAP)
    case MIPS_OP_LWL:
        return {op_load_merge<MIPS_OP_LWL>, kCall, false};
    case MIPS_OP_LWR:
        return {op_load_merge<MIPS_OP_LWR>, kCall, false};
    case MIPS_OP_SWL:
        return {op_store_merge<MIPS_OP_SWL>, kCall, false};
    case MIPS_OP_SWR:
        return {op_store_merge<MIPS_OP_SWR>, kCall, false};
    default:
        return {op_reference, kCall, false}; // JAL, coprocessors, GTE loads and stores, unsupported
    }
}

#undef DECODE_KIND
#undef DECODE_KIND_CASE
#undef DECODE_TRAP
#undef DECODE_TRAP_CASE
#undef DECODE_KIND_NONE
#undef DECODE_KIND_OP
#undef DECODE_KIND_RI
#undef DECODE_KIND_FN
#undef DECODE_TRAP_OP
#undef DECODE_TRAP_FN

// Collects the registers whose credit the op clears, from role bits: 1 is rs, 2 is rt, 4 is rd and
// 8 is kRa. The roles come from the instruction word and not from the kind, so an op that make_op
// turned into kNOP still clears the same registers.
void decode_clears(Op& o) {
    const uint32_t op = mips_op(o.word);
    uint32_t roles;
    if (op == MIPS_OP_SPECIAL)
        roles = interp::kRolesSpecial[mips_funct(o.word)];
    else if (op == MIPS_OP_REGIMM)
        roles = (o.rt & 0x1E) == MIPS_RI_BLTZAL ? 9 : 1;
    else
        roles = interp::kRolesPrimary[op];
    uint8_t regs[4];
    uint32_t n = 0;
    // r0's credit holds overtaken loads and is never cleared.
    if ((roles & 1) && o.rs) regs[n++] = o.rs;
    if ((roles & 2) && o.rt) regs[n++] = o.rt;
    if ((roles & 4) && o.rd) regs[n++] = o.rd;
    if (roles & 8) regs[n++] = kRa;
    if (n == 0) return;
    o.flags |= kClears;
    for (uint32_t k = 0; k < 3; ++k) {
        // With only register 5 in the list, clr becomes 5, 5, 5 and clr_max bit 5 is set once, so
        // a reader can clear three entries without a count.
        o.clr[k] = regs[k < n ? k : 0]; // a repeated clear changes nothing
        o.clr_mask |= 1u << o.clr[k];
    }
}

// Works out the operand once, at decode time: a full target address for jumps and branches, a
// shifted upper half for IU (0x8001 gives 0x80010000), and the sign-extended immediate for the
// rest.
uint32_t kind_operand(uint8_t kind, uint32_t pc, uint32_t word) {
    switch (kind) {
#define OPERAND_IZ mips_imm(word)
#define OPERAND_IU mips_imm(word) << 16
#define OPERAND_J mips_jump_target(pc, word)
#define OPERAND_B mips_branch_target(pc, word)
#define OPERAND_R uint32_t(mips_simm(word))
#define OPERAND_SH OPERAND_R
#define OPERAND_SHV OPERAND_R
#define OPERAND_IS OPERAND_R
#define OPERAND_MD OPERAND_R
#define OPERAND_HL OPERAND_R
#define OPERAND_M OPERAND_R
#define OPERAND_JR OPERAND_R
#define KIND_OPERAND(field_, name_, fmt_, ...)                                                     \
    case k##name_:                                                                                 \
        return OPERAND_##fmt_;
        BLOCK_KINDS(KIND_OPERAND)
#undef KIND_OPERAND
#undef OPERAND_IZ
#undef OPERAND_IU
#undef OPERAND_J
#undef OPERAND_B
#undef OPERAND_R
#undef OPERAND_SH
#undef OPERAND_SHV
#undef OPERAND_IS
#undef OPERAND_MD
#undef OPERAND_HL
#undef OPERAND_M
#undef OPERAND_JR
    default:
        return uint32_t(mips_simm(word));
    }
}

// Fills one op from its word and decoding. Fields not assigned here start at zero, so run_len
// stays 0 and flags stay empty until build or mark_timed_runs sets them.
Op make_op(uint32_t pc, uint32_t word, const Decoded& dec) {
    Op o{};
    o.fn = dec.fn;
    o.kind = dec.kind;
    o.pc = pc;
    o.word = word;
    o.imm = kind_operand(dec.kind, pc, word);
    o.rs = uint8_t(mips_rs(word));
    o.rt = uint8_t(mips_rt(word));
    o.rd = uint8_t(mips_rd(word));
    o.sa = uint8_t(mips_sa(word));
    o.ic = uint16_t(psx_icache_index(pc));
    // So the loop's arithmetic never writes r0 and need not clear it again.
    const uint8_t dest = o.kind < kADDIU ? o.rd : o.rt;
    if (o.kind >= kSLL && o.kind <= kLUI && dest == 0) o.kind = kNOP;
    if (interp::has_exec_bit(pc)) {
        const uint32_t w = (pc & kRamOffsetMask) >> 2;
        o.mark = &g_dirty_ram_exec_pc_bitmap[w >> 5];
        o.mark_bit = 1u << (w & 31);
    } else {
        // Ops without an exec bit get a dummy word, so mark can be dereferenced for every op.
        // build also recognises them by this address.
        o.mark = &block_loop().no_mark;
        o.mark_bit = 1;
    }
    if (dec.fn != op_reference) decode_clears(o);
    return o;
}

// Reads RAM directly and not through the CPU's bus functions, so decoding costs no guest cycles.
// The mask folds address mirrors onto one offset and keeps a look past the end of RAM in bounds.
uint32_t ram_word(uint32_t pc) {
    uint32_t w;
    std::memcpy(&w, ram + (pc & kRamOffsetMask & ~3u), 4);
    return w;
}

// Works on cover, which can be one word longer than the decoded bytes. Switching off also clears
// bits shared with other blocks, so callers must set the cover of the page's remaining blocks
// afterwards.
void set_cover(const Block* b, bool on) {
    for (uint32_t off = b->ram_offset; off < b->ram_offset + b->cover; off += 4) {
        const uint32_t w = off >> 2;
        if (on)
            g_interp_block_words[w >> 5] |= 1u << (w & 31);
        else
            g_interp_block_words[w >> 5] &= ~(1u << (w & 31));
    }
}

// Ops that return false split a block into separate timed runs.
bool timed_from_record(const Op& o) {
    switch (o.kind) {
    case kCall: // may call out
    case kDIV:  // its ready time is set out of the loop
    case kDIVU:
        return false;
    default:
        return true;
    }
}

// Returns the number of snapshots the runs take.
uint32_t mark_timed_runs(std::vector<Op>& ops) {
    uint32_t n_snaps = 0;
    for (size_t k = 0; k < ops.size();) {
        size_t end = k;
        while (end < ops.size() && timed_from_record(ops[end]))
            ++end;
        // A single op makes no run and keeps run_len 0.
        if (end - k >= 2) {
            ops[k].run_len = uint16_t(end - k);
            if (k == 0 && end == ops.size()) ops[k].flags |= kWhole;
            for (size_t j = k; j < end; ++j) {
                ops[j].snap = uint16_t(n_snaps + (j - k));
                ops[j].r_next = j + 1 < end ? ops[j + 1].kind : uint8_t(kRunEnd);
            }
            // The replay reaches the slot only from the branch: no test of where it ends.
            if (end == ops.size() && ops[end - 2].kind >= kBEQ && ops[end - 2].kind <= kJR)
                ops[end - 1].r_next = kSlotEnd;
            n_snaps += uint32_t(end - k) + 1;
        }
        // When end equals k, op k itself cannot be in a run and must be stepped over, or the loop
        // would not advance.
        k = end == k ? k + 1 : end;
    }
    return n_snaps;
}

// A load into r0 changes no register, so it has no delay to preserve.
bool loads_register(uint32_t word) {
    return mips_is_load(mips_op(word)) && mips_rt(word) != 0;
}

// The next instruction reads the register (the load lands one instruction late), loads it again
// (overtaking it), or is in the next page. The loop loads at once, so such a load is left to the
// reference step, which keeps the delay.
bool delay_visible(uint32_t pc, uint32_t word) {
    if (!loads_register(word)) return false;
    const uint32_t after = pc + 4;
    // For pc 0x80010FFC the next word is at 0x80011000, in another page. A block's cover stays
    // within its own page, so a later change to that word would not drop this block.
    if (((after ^ pc) & kPhysMask) >> 12) return true;
    const uint32_t next = ram_word(after);
    const uint32_t rt = mips_rt(word);
    return mips_reads_reg(next, rt) || (loads_register(next) && mips_rt(next) == rt);
}

// Decodes from pc until a branch and its slot, a reference step, the page end or kMaxOps. It
// registers the block in the page list and the cover bitmap but does not enter it in the table.
// Returns null when allocation fails. The first instruction is accepted in some form, so ops is
// not empty afterwards.
Block* build(uint32_t pc) {
    const uint32_t page = (pc & kPhysMask) >> 12;
    std::vector<Op> ops;
    uint32_t top = 0;
    for (uint32_t a = pc; top < kMaxOps && ((a & kPhysMask) >> 12) == page; a += 4) {
        const uint32_t word = ram_word(a);
        const Decoded dec =
            delay_visible(a, word) ? Decoded{op_reference, kCall, false} : decode(word);
        // The reference step may call out, after which the run ends: it is a block of its own.
        if (dec.fn == op_reference && top > 0) break;
        ++top;
        if (dec.branch) {
            const uint32_t slot = a + 4;
            const uint32_t slot_word = ram_word(slot);
            // A load in the slot: what runs after it is known only then.
            if (((slot & kPhysMask) >> 12) != page || mips_is_control_transfer(slot_word) ||
                loads_register(slot_word)) {
                // With ops already collected, the block ends just before the branch. A block built
                // at the branch itself then has top equal to 1 and takes the reference step, which
                // handles the slot too.
                if (top > 1) {
                    --top;
                    break;
                }
                ops.push_back(make_op(a, word, Decoded{op_reference, kCall, false}));
            } else {
                ops.push_back(make_op(a, word, dec));
                ops.push_back(make_op(slot, slot_word, decode(slot_word)));
                ops.back().flags |= kSlot;
            }
            break;
        }
        ops.push_back(make_op(a, word, dec));
        if (dec.fn == op_reference) break;
    }
    const uint32_t n_snaps = interp_blocks_replay_enabled() ? mark_timed_runs(ops) : 0;
    // Header, ops and snapshots share one allocation, released by a single free. Block already
    // holds the first Op, hence size() - 1. The memory comes from malloc, so every field has to be
    // set by hand below.
    const size_t ops_size = sizeof(Block) + (ops.size() - 1) * sizeof(Op);
    const size_t size = ops_size + n_snaps * sizeof(Snap);
    Block* b = static_cast<Block*>(std::malloc(size));
    if (!b) return nullptr;
    b->snaps = reinterpret_cast<Snap*>(reinterpret_cast<char*>(b) + ops_size);
    std::memset(b->snaps, 0, n_snaps * sizeof(Snap));
    b->mark_word[0] = b->mark_word[1] = &block_loop().no_mark;
    b->mark_mask[0] = b->mark_mask[1] = 0;
    // Gathers the exec marks of all ops into at most two bitmap words with a mask each. One bitmap
    // word spans 128 bytes of code, so a block from offset 0x1070 to 0x1090 uses two. If a third
    // is needed, the first pair is pointed at never_marked.
    for (const Op& o : ops) {
        if (o.mark == &block_loop().no_mark) continue;
        uint32_t k = 0;
        while (k < 2 && b->mark_mask[k] != 0 && b->mark_word[k] != o.mark)
            ++k;
        if (k == 2) {
            b->mark_word[0] = &block_loop().never_marked;
            b->mark_mask[0] = 1;
            break;
        }
        b->mark_word[k] = o.mark;
        b->mark_mask[k] |= o.mark_bit;
    }
    b->pc = pc;
    b->ram_offset = pc & kRamOffsetMask;
    // Shifting by 17 is the page number divided by 32: offset 0x21000 is page 33, so word 1, bit
    // 1.
    b->page_word = &g_dirty_ram_exec_page_bitmap[b->ram_offset >> 17];
    b->page_bit = 1u << ((b->ram_offset >> 12) & 31);
    b->n_ops = uint32_t(ops.size());
    b->tags_gen = 0;
    for (Link& l : b->links)
        l = Link{nullptr, 1, 0, 0, nullptr, 0, 0, 0, 0};
    b->top_ops = top;
    b->bytes = 4 * b->n_ops;
    const bool load_last = loads_register(ops.back().word) && !(ops.back().flags & kSlot);
    // delay_visible looked at the word after a final load, so a store there must drop the block as
    // well. Three ops at offset 0x1000 ending in a load give 12 bytes and a cover of 16. At the
    // page end that word was not read, and adding it would take the cover into the next page.
    b->cover = b->bytes + (load_last && ((b->ram_offset + b->bytes) & 0xFFF) != 0 ? 4 : 0);
    std::memcpy(b->ops, ops.data(), ops.size() * sizeof(Op));
    set_cover(b, true);
    block_loop().page_blocks[b->ram_offset >> 12].push_back(b);
    ++block_loop().stats.built;
    return b;
}

// A run whose own store (or the catch-up its cycles caused) dropped its block finishes the op
// it is in: free only once no run is inside a block.
void drop(Block* b) {
    Block*& slot = block_loop().table[b->ram_offset >> 2];
    // The slot may hold a different block for the same RAM offset, which has to stay.
    if (slot == b) slot = nullptr;
    if (block_loop().run_depth)
        block_loop().dropped_blocks.push_back(b);
    else
        std::free(b);
    ++block_loop().stats.dropped;
    ++block_loop().epoch;
}

// Removes one block completely. The list order carries no meaning, so the last entry fills the
// gap. Covers are set again before drop, which may free the block.
void forget(Block* b) {
    std::vector<Block*>& list = block_loop().page_blocks[b->ram_offset >> 12];
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] != b) continue;
        list[k] = list.back();
        list.pop_back();
        break;
    }
    set_cover(b, false);
    for (const Block* other : list)
        set_cover(other, true);
    drop(b);
}

// Allocates the table on first use, with one pointer per RAM word and all entries null. After a
// failed allocation the next call tries again.
bool table_ready() {
    if (!block_loop().table)
        block_loop().table = static_cast<Block**>(std::calloc(kSlots, sizeof(Block*)));
    return block_loop().table != nullptr;
}

// Bus watches (read watch, parity trace) are not here: the block path's accesses go through the
// same helpers. The clock conditions are those the run loop's charges assume.
bool hooks_on() {
    return g_pgxp_active | g_ws_interp_hooks | g_ls_mode | g_ls_replay_active |
           (g_psx_icache_active < 0) |
           (dirty_ram_debug_logs()->callret_lo < dirty_ram_debug_logs()->callret_hi) |
           (g_psx_cyc_local_acc != nullptr) | psx_in_device_service | g_event_step_conservative;
}

} // namespace interp_blocks

using namespace interp_blocks;

// A negative value means the switch has not been read yet. The environment is asked once and the
// answer kept; the replay and chain switches work the same way.
extern "C" int interp_blocks_enabled(void) {
    if (block_loop().enabled < 0) block_loop().enabled = psx_env_flag_or("PSX_INTERP_BLOCKS", 1);
    return block_loop().enabled;
}

extern "C" int interp_blocks_replay_enabled(void) {
    if (block_loop().replay < 0) block_loop().replay = psx_env_flag_or("PSX_INTERP_REPLAY", 1);
    return block_loop().replay;
}

extern "C" int interp_blocks_chain_enabled(void) {
    if (block_loop().chain < 0) block_loop().chain = psx_env_flag_or("PSX_INTERP_CHAIN", 1);
    return block_loop().chain;
}

extern "C" void interp_blocks_set_enabled(int on) {
    block_loop().enabled = on ? 1 : 0;
    // Both switches return to unread, so the environment is consulted again at their next use.
    // Existing blocks were built with or without snapshots under the old replay setting, so they
    // are flushed even when turning on.
    block_loop().replay = block_loop().chain = -1;
    interp_blocks_flush();
}

// drop does not touch the page lists, so walking them here is sound. Wiping the whole bitmap
// replaces clearing each cover, since no block is left to share a bit.
extern "C" void interp_blocks_flush(void) {
    for (auto& list : block_loop().page_blocks) {
        for (Block* b : list)
            drop(b);
        list.clear();
    }
    std::memset(g_interp_block_words, 0, sizeof g_interp_block_words);
}

extern "C" InterpBlockStats* interp_block_stats(void) {
    return &block_loop().stats;
}

extern "C" void interp_blocks_stats_reset(void) {
    block_loop().stats = InterpBlockStats{};
}

extern "C" void interp_blocks_after_escape(void) {
    // The jump skipped the code that would have lowered the depth. Left above zero, it would make
    // drop queue blocks from then on and not free them.
    block_loop().run_depth = 0;
}

extern "C" void interp_blocks_invalidate_range(uint32_t ram_offset, uint32_t length) {
    if (ram_offset > kRamOffsetMask || length == 0) return;
    // 64 bits, so that offset plus length cannot wrap. The end is clamped to the RAM size only for
    // finding the last page.
    const uint64_t end = uint64_t(ram_offset) + length;
    const uint32_t first = ram_offset >> 12;
    const uint32_t last =
        uint32_t((end > uint64_t(PSX_RAM_SIZE) ? uint64_t(PSX_RAM_SIZE) : end) - 1) >> 12;
    // Scanning just the touched pages is enough because no cover crosses a page boundary.
    for (uint32_t p = first; p <= last; ++p) {
        std::vector<Block*>& list = block_loop().page_blocks[p];
        bool dropped = false;
        for (size_t k = 0; k < list.size();) {
            Block* b = list[k];
            // Half-open ranges: a 4-byte store at 0x1084 ends at 0x1088 and hits a block at 0x1080
            // with cover 8, while a store at 0x1088 misses it.
            if (b->ram_offset < end && ram_offset < b->ram_offset + b->cover) {
                set_cover(b, false);
                drop(b);
                // The last entry moves into position k, so k stays put and that block is tested
                // next.
                list[k] = list.back();
                list.pop_back();
                dropped = true;
            } else {
                ++k;
            }
        }
        // Blocks may share words: the survivors cover theirs again.
        if (dropped)
            for (const Block* b : list)
                set_cover(b, true);
    }
}
