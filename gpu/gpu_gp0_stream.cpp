// The GP0 word state machine: packet assembly, the CPU-to-VRAM pixel stream and poly-lines.
#include "gpu/gpu_captures.h"
#include "gpu/gpu_internal.h"
#include "gpu/vram_dirty.h"

#include "core/cpu/dirty_ram_interp.h"
#include "core/relaxed_atomic.h"
#include "gpu/gr_backend.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Every word runs under this phase, including a command that executes when its last word arrives.
constexpr uint32_t kPhaseGp0 = PSX_PHASE_GP0;

// Holds the execution phase at "GP0 processing" for one word and restores the caller's.
class Gp0Phase {
  public:
    Gp0Phase() : saved_(psx_exec_phase()) { psx_exec_phase_set(kPhaseGp0); }
    ~Gp0Phase() { psx_exec_phase_set(saved_); }
    // A copy would restore the saved phase a second time, so copying is ruled out.
    Gp0Phase(const Gp0Phase&) = delete;
    Gp0Phase& operator=(const Gp0Phase&) = delete;

  private:
    uint32_t saved_;
};

// Stores one streamed pixel; returns false once the rectangle is complete.
bool store_upload_pixel(uint16_t value) {
    GpuCoreState* const gs = gpu_core();
    // Both coordinates wrap at the VRAM edges: a rectangle 8 wide at x 1020 fills columns 1020 to
    // 1023 and then 0 to 3.
    const int x = (gs->vram_write_x + gs->vram_write_col) & 0x3FF;
    const int y = (gs->vram_write_y + gs->vram_write_row) & 0x1FF;
    uint16_t& dst = vram[y * GPU_VRAM_WIDTH + x];
    // A protected pixel stays as it is, but the cursor below still moves on, so the pixel uses up
    // its half of the word.
    if (!(gs->check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
        dst = gs->set_mask_bit ? uint16_t(value | 0x8000) : value;
        gpu_vram_dirty_mark_row(y);
    }
    if (++gs->vram_write_col >= gs->vram_write_w) {
        gs->vram_write_col = 0;
        if (++gs->vram_write_row >= gs->vram_write_h) return false;
    }
    return true;
}

void stream_upload_word(uint32_t word) {
    GpuCoreState* const gs = gpu_core();
    gpu_a0_history_word(word);
    // The low half is the left pixel. When it completes the rectangle, as with an odd pixel count,
    // the upper half is never stored.
    if (!store_upload_pixel(uint16_t(word)) || !store_upload_pixel(uint16_t(word >> 16))) {
        gp0_commit_cpu_to_vram();
        return;
    }
    // The word count is a second way to finish. A count of 0 on entry is not decremented, so then
    // only the rectangle's end commits.
    if (gs->vram_write_remaining > 0 && --gs->vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

bool is_polyline_terminator(uint32_t word) {
    // Only the top four bits of each half are compared, so 0x50005000 and 0x55555555 both end the
    // line.
    return (word & 0xF000F000u) == 0x50005000u;
}

// A segment is drawn only within the console's length limits; the vertex is kept either way.
bool segment_in_limits(int32_t x, int32_t y) {
    GpuCoreState* const gs = gpu_core();
    // Both ends carry the draw offset, so it cancels out. A step of 1023 across is drawn, one of
    // 1024 is not.
    return std::abs(x - gs->polyline_prev_x) < 1024 && std::abs(y - gs->polyline_prev_y) < 512;
}

void hold_vertex(int32_t x, int32_t y) {
    GpuCoreState* const gs = gpu_core();
    gs->polyline_prev_x = x;
    gs->polyline_prev_y = y;
    gs->polyline_has_prev = 1;
}

void mono_polyline_word(uint32_t word) {
    GpuCoreState* const gs = gpu_core();
    if (is_polyline_terminator(word)) {
        gs->gp0_state = GP0_IDLE;
        return;
    }
    const int32_t x = gpu_vertex_x(word) + gs->draw_offset_x;
    const int32_t y = gpu_vertex_y(word) + gs->draw_offset_y;
    if (gs->polyline_has_prev && segment_in_limits(x, y))
        gr_draw_line(gs->polyline_prev_x, gs->polyline_prev_y, x, y, gs->polyline_color);
    hold_vertex(x, y);
}

void shaded_polyline_word(uint32_t word) {
    GpuCoreState* const gs = gpu_core();
    if (is_polyline_terminator(word)) {
        gs->gp0_state = GP0_IDLE;
        return;
    }
    // The held-vertex field doubles as the word order here: 0 awaits the first vertex, 1 a colour,
    // 2 the vertex that goes with that colour.
    if (gs->polyline_has_prev == 1) {
        gs->polyline_color = gpu_color15(word);
        gs->polyline_has_prev = 2;
        return;
    }
    const int32_t x = gpu_vertex_x(word) + gs->draw_offset_x;
    const int32_t y = gpu_vertex_y(word) + gs->draw_offset_y;
    if (gs->polyline_has_prev == 2 && segment_in_limits(x, y))
        gr_draw_shaded_line(gs->polyline_prev_x, gs->polyline_prev_y, gs->polyline_prev_c, x, y,
                            gs->polyline_color);
    hold_vertex(x, y);
    // The end colour starts the next segment, even when this one was too long to draw.
    gs->polyline_prev_c = gs->polyline_color;
}

void start_polyline(uint32_t word) {
    GpuFrameStats* const fs = gpu_frame_stats();
    GpuCoreState* const gs = gpu_core();
    gs->polyline_semi_trans = (word >> 25) & 1;
    // The command word's colour serves the first vertex, so the shaded form expects a vertex next,
    // not a colour.
    gs->polyline_color = gs->polyline_prev_c = gpu_color15(word);
    gs->polyline_has_prev = 0;
    gr_set_semi_transparency(int(gs->polyline_semi_trans), int(gs->semi_transparency));
    // Poly-lines never pass through gp0_execute_command, so they are counted and recorded here,
    // with the command word alone.
    ++fs->gp0_draw_count;
    ++fs->gp0_opcode_count[word >> 24];
    gs->gp0_state = (word & (1u << 28)) ? GP0_SHADED_POLYLINE : GP0_MONO_POLYLINE;
    gp0_ring_record(&word, 1);
}

void start_packet(uint32_t word) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t opcode = word >> 24;
    const int n = gp0_command_word_count(opcode);
    if (n == 0) gpu_halt_command("GPU GP0 unknown command 0x%02X (word 0x%08X)", opcode, word);
    if (n < 0) {
        start_polyline(word);
        return;
    }
    gs->gp0_cmd_buf[0] = word;
    // The address belongs to word 0. Later words are found at 4 bytes per index from it, so it
    // must not follow the words still to come.
    gs->gp0_cmd_source_addr = gs->gp0_next_source_addr;
    if (n == 1) {
        gs->gp0_words_collected = gs->gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    gs->gp0_state = GP0_COLLECTING;
    gs->gp0_words_collected = 1;
    gs->gp0_words_needed = uint32_t(n);
}

} // namespace

extern "C" void gpu_write_gp0(uint32_t word) {
    GpuCoreState* const gs = gpu_core();
    ++gpu_frame_stats()->gp0_write_count;
    Gp0Phase phase;
    switch (gs->gp0_state) {
    case GP0_IDLE:
        start_packet(word);
        break;
    case GP0_COLLECTING:
        // A restored image may carry any count; never write past the buffer.
        if (gs->gp0_words_collected < GP0_CMD_WORDS)
            gs->gp0_cmd_buf[gs->gp0_words_collected] = word;
        ++gs->gp0_words_collected;
        if (gs->gp0_words_collected >= gs->gp0_words_needed) {
            // Idle is set before the command runs, so a state chosen during its execution is not
            // overwritten.
            gs->gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        break;
    case GP0_CPU_TO_VRAM:
        stream_upload_word(word);
        break;
    case GP0_MONO_POLYLINE:
        mono_polyline_word(word);
        break;
    case GP0_SHADED_POLYLINE:
        shaded_polyline_word(word);
        break;
    default:
        gs->gp0_state = GP0_IDLE;
        break;
    }
}
