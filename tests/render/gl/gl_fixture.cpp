/*
 * Gives each test a hidden window and a GPU core in a known state, and lets the same command words
 * run over either the GL or the software table. SetUp starts on the software table, and a test
 * moves to GL through start_gl, then usually clears both sides with reset_gpu_on_gl. Backend
 * table, scale and renderer switches are process-wide, so SetUp and TearDown both put them back.
 * Two readers return VRAM as the CPU or as GL holds it, and the stream functions replay command
 * words from a text file.
 */
#include "gl_fixture.h"

#include "gpu/vram_dirty.h"

#include <cctype>
#include <fstream>

// SDL's video stays up for the whole run: closing it unloads the GL driver, whose few
// process-lifetime allocations would then show up as unattributed leaks.
SDL_Window* gl_test_window(int width, int height) {
    static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!video) return nullptr;
    // SDL applies these attributes when it creates an OpenGL window, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    return SDL_CreateWindow("corvane gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                            width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void gl_test_window_close(SDL_Window* window) {
    // Null happens: googletest runs TearDown even after SetUp failed to get a window.
    if (window) SDL_DestroyWindow(window);
}

void GlTest::SetUp() {
    gl_renderer_set_proc_lookup(nullptr);
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_wide_fast(0);
    gpu_vram_dirty_set_tracking(0);
    GL_BACKEND.set_scale(1);
    // gpu_init runs over the software table here because no GL context exists yet.
    gr_set_backend_table(&SW_BACKEND);
    gpu_init();
    window_ = gl_test_window();
    ASSERT_NE(window_, nullptr) << SDL_GetError();
}

void GlTest::TearDown() {
    // The context goes before the window it was made for.
    gl_renderer_shutdown();
    gl_test_window_close(window_);
    gl_renderer_set_proc_lookup(nullptr);
    gl_renderer_set_cpu_auth_dual(0);
    GL_BACKEND.set_scale(1);
    gr_set_backend_table(&SW_BACKEND);
    gpu_init();
}

bool GlTest::start_gl(int scale) {
    // The scale has to be set first, since init fixes it for the life of the context.
    GL_BACKEND.set_scale(scale);
    gr_set_backend_table(&GL_BACKEND);
    bool ok = gl_renderer_init_context(window_) == 1;
    EXPECT_TRUE(ok);
    return ok;
}

void GlTest::reset_gpu_on_gl() {
    gr_set_backend_table(&GL_BACKEND);
    gpu_init();
    // Hands the freshly cleared VRAM to GL. The counters are reset last, after the upload flush,
    // so this setup work is not counted.
    gl_renderer_restage_vram_after_savestate();
    gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023});
    gl_renderer_flush_cpu_uploads();
    gl_renderer_counts_reset();
}

void GlTest::reset_gpu_on_software() {
    gr_set_backend_table(&SW_BACKEND);
    gpu_init();
    gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023});
}

void GlTest::gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

void GlTest::gp1(uint32_t word) {
    gpu_write_gp1(word);
}

std::vector<uint16_t> GlTest::synced_vram() {
    gl_renderer_sync_cpu();
    return std::vector<uint16_t>(vram, vram + GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
}

std::vector<uint16_t> GlTest::gl_raw_words() {
    glr::flush_batches();
    glr::flush_cpu_upload();
    // Packing comes last so that it takes in what the two flushes before it drew.
    glr::pack_flush();
    std::vector<uint16_t> words(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    // The texture holds integers, and GL rejects reading those with the plain GL_RED format.
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return words;
}

std::vector<StreamWord> read_stream_file(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<StreamWord> words;
    std::string line;
    while (std::getline(in, line)) {
        // "GP1 08000001 # note" loses its note here, then the blanks around it, then the prefix,
        // and becomes {true, 0x08000001}. Lines left blank are skipped.
        line = line.substr(0, line.find('#'));
        size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos) continue;
        line = line.substr(a, line.find_last_not_of(" \t\r") + 1 - a);
        StreamWord w{false, 0};
        if (line.size() >= 3 && std::tolower(static_cast<unsigned char>(line[0])) == 'g' &&
            std::tolower(static_cast<unsigned char>(line[1])) == 'p' && line[2] == '1') {
            w.gp1 = true;
            line = line.substr(line.find_first_not_of(" \t", 3));
        }
        w.value = static_cast<uint32_t>(std::stoul(line, nullptr, 16));
        words.push_back(w);
    }
    return words;
}

void run_stream(const std::vector<StreamWord>& words) {
    // File order is kept across both ports, since a GP1 word may act between two GP0 words.
    for (const StreamWord& w : words) {
        if (w.gp1)
            gpu_write_gp1(w.value);
        else
            gpu_write_gp0(w.value);
    }
}
