// The seven GLSL 330 programs of the OpenGL back end and how they are built.
#include "render/gl_internal.h"

#include "core/util/log.h"

namespace glr {

// The two build functions compile the shader text below into s_prog, and lookup_uniforms then
// stores the uniform locations in s_u, so it has to run after them. The present and interpolation
// programs are built apart from the five drawing programs, and the lookup stops after the first
// group when there is no geometry program. Drawing goes into a target with VRAM row 0 at GL row 0,
// where alpha carries bit 15 of a pixel; the pack program turns that target back into 16-bit
// words.
Programs s_prog;
Uniforms s_u;

namespace {

// A triangle covering the viewport, made from the vertex index; texture rows run top to bottom
// of u_uv_rect so the presented picture is upright.
const char* kFullscreenVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Mode 1 keeps texels flat and blends over one output pixel at their edges. With a scale of 4,
// band is 0.375: f from -0.375 to 0.375 gives g = 0.5, the texel centre, and f = 0.5 gives 1.0,
// the border. Mode 2 is a bicubic in 9 fetches: the two middle weights merge into one fetch
// between their texels; at f = 0.5 the weights are -0.0625, 0.5625, 0.5625, -0.0625. Both modes
// need linear filtering on the texture. The min and max in mode 1 allow for a flipped rectangle.
const char* kPresentFs = R"(#version 330
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec2 uv = v_uv;
    if (u_sharp == 1) {
        vec2 k = max(u_sharp_scale, vec2(1.0));
        vec2 t = uv * u_tex_size;
        vec2 f = fract(t) - 0.5;
        vec2 band = 0.5 - 0.5 / k;
        vec2 g = (f - clamp(f, -band, band)) * k + 0.5;
        uv = (floor(t) + g) / u_tex_size;
        vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw), hi = max(u_uv_rect.xy, u_uv_rect.zw);
        frag = texture(u_tex, clamp(uv, lo, hi));
        return;
    }
    if (u_sharp == 2) {
        vec2 s = uv * u_tex_size - 0.5;
        vec2 f = fract(s);
        vec2 t1 = floor(s) + 0.5;
        vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
        vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
        vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
        vec2 w3 = f * f * (-0.5 + 0.5 * f);
        vec2 w12 = w1 + w2;
        vec2 c0 = (t1 - 1.0) / u_tex_size, c1 = (t1 + w2 / w12) / u_tex_size,
             c2 = (t1 + 2.0) / u_tex_size;
        vec2 wa = w0, wb = w12, wc = w3;
        vec4 sum = texture(u_tex, vec2(c0.x, c0.y)) * wa.x * wa.y
                 + texture(u_tex, vec2(c1.x, c0.y)) * wb.x * wa.y
                 + texture(u_tex, vec2(c2.x, c0.y)) * wc.x * wa.y
                 + texture(u_tex, vec2(c0.x, c1.y)) * wa.x * wb.y
                 + texture(u_tex, vec2(c1.x, c1.y)) * wb.x * wb.y
                 + texture(u_tex, vec2(c2.x, c1.y)) * wc.x * wb.y
                 + texture(u_tex, vec2(c0.x, c2.y)) * wa.x * wc.y
                 + texture(u_tex, vec2(c1.x, c2.y)) * wb.x * wc.y
                 + texture(u_tex, vec2(c2.x, c2.y)) * wc.x * wc.y;
        frag = sum;
        return;
    }
    frag = texture(u_tex, uv);
}
)";

const char* kInterpFs = R"(#version 330
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 p = texture(u_prev, v_uv), c = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(c.rgb - p.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    frag = mix(p, c, a);
}
)";

// The x transform shared by the geometry and textured programs: backdrop stretch (negative
// scale: only beyond the centre band), then the native-wide translation.
#define CORVANE_GL_XFORM                                                                           \
    "uniform float u_shift;\n"                                                                     \
    "uniform float u_xoff;\n"                                                                      \
    "uniform float u_xhalf;\n"                                                                     \
    "uniform float u_xscale;\n"                                                                    \
    "uniform float u_xcenter;\n"                                                                   \
    "vec2 vram_to_ndc(vec2 p) {\n"                                                                 \
    "    float xb = p.x;\n"                                                                        \
    "    if (u_xscale < 0.0) {\n"                                                                  \
    "        float s = -u_xscale, h = u_xhalf / s;\n"                                              \
    "        float l = u_xcenter - h, r = u_xcenter + h;\n"                                        \
    "        if (xb < l) xb = l + (xb - l) * s;\n"                                                 \
    "        else if (xb > r) xb = r + (xb - r) * s;\n"                                            \
    "    } else {\n"                                                                               \
    "        xb = (xb - u_xcenter) * u_xscale + u_xcenter;\n"                                      \
    "    }\n"                                                                                      \
    "    return vec2((xb + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0);\n"   \
    "}\n"

// Positions are in native VRAM pixels: with u_xhalf 512 and no offset or shift, x 0 to 1024 spans
// -1 to 1, and y 0 lands on the bottom row of the target. A negative u_xscale leaves the band
// around the centre alone and stretches what lies outside it. With scale -1.25, half width 200 and
// centre 160 the band is 0 to 320, so x = -20 moves to -25 while x = 100 stays.
const char* kGeoVs = "#version 330\n"
                     "layout(location = 0) in vec2 a_pos;\n"
                     "layout(location = 1) in vec4 a_col;\n"
                     "noperspective out vec4 v_col;\n" CORVANE_GL_XFORM "void main() {\n"
                     "    gl_Position = vec4(vram_to_ndc(a_pos), 0.0, 1.0);\n"
                     "    v_col = a_col;\n"
                     "}\n";

// The vertex alpha passes through unchanged and becomes the pixel's mask bit, so it has to be 1 or
// 0 by the time it gets here.
const char* kGeoFs = R"(#version 330
noperspective in vec4 v_col;
out vec4 frag;
void main() { frag = v_col; }
)";

// A positive a_q turns on perspective correction: the position is multiplied by w = 1 / a_q, which
// the GPU divides out again, so the vertex stays in place while v_uvp is interpolated with depth.
// Otherwise w is 1 and the fragment shader uses v_uv, which is linear on screen, as the colour is
// in both cases. The flat integers come from one vertex of each triangle; adding 0.5 before the
// cut guards against floats slightly below a whole number.
const char* kTexVs = "#version 330\n"
                     "layout(location = 0) in vec2 a_pos;\n"
                     "layout(location = 1) in vec2 a_uv;\n"
                     "layout(location = 2) in vec4 a_col;\n"
                     "layout(location = 3) in vec2 a_tpage;\n"
                     "layout(location = 4) in vec2 a_clut;\n"
                     "layout(location = 5) in float a_depth;\n"
                     "layout(location = 6) in float a_raw;\n"
                     "layout(location = 7) in vec4 a_limits;\n"
                     "layout(location = 8) in float a_semi;\n"
                     "layout(location = 9) in float a_q;\n"
                     "noperspective out vec2 v_uv;\n"
                     "smooth out vec2 v_uvp;\n"
                     "noperspective out vec4 v_col;\n"
                     "flat out ivec2 v_tpage;\n"
                     "flat out ivec2 v_clut;\n"
                     "flat out int v_depth;\n"
                     "flat out int v_raw;\n"
                     "flat out int v_semi;\n"
                     "flat out int v_persp;\n"
                     "flat out ivec4 v_limits;\n" CORVANE_GL_XFORM "void main() {\n"
                     "    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;\n"
                     "    gl_Position = vec4(vram_to_ndc(a_pos) * w, 0.0, w);\n"
                     "    v_uv = a_uv;\n"
                     "    v_uvp = a_uv;\n"
                     "    v_col = a_col;\n"
                     "    v_tpage = ivec2(a_tpage + 0.5);\n"
                     "    v_clut = ivec2(a_clut + 0.5);\n"
                     "    v_depth = int(a_depth + 0.5);\n"
                     "    v_raw = int(a_raw + 0.5);\n"
                     "    v_semi = int(a_semi + 0.5);\n"
                     "    v_persp = a_q > 0.0 ? 1 : 0;\n"
                     "    v_limits = ivec4(floor(a_limits + 0.5));\n"
                     "}\n";

// Texels come from the native 16-bit words; colours are written as c * 8 / 255 per 5-bit channel,
// the same form uploads use, so blending and packing give back the exact 5-bit results.
const char* kTexFs = R"(#version 330
uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
noperspective in vec2 v_uv;
smooth in vec2 v_uvp;
noperspective in vec4 v_col;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_semi;
flat in int v_persp;
flat in ivec4 v_limits;
out vec4 frag;
out vec4 blend_factor;

uint vram_at(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

uint fetch(int u, int v) {
    u &= 255;
    v &= 255;
    if (u_twin.x != 0 || u_twin.y != 0) {
        u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
        v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
    } else {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint w = vram_at(v_tpage.x + u / 4, v_tpage.y + v);
        uint index = (w >> uint((u & 3) * 4)) & 15u;
        return vram_at(v_clut.x + int(index), v_clut.y);
    }
    if (v_depth == 1) {
        uint w = vram_at(v_tpage.x + u / 2, v_tpage.y + v);
        uint index = (w >> uint((u & 1) * 8)) & 255u;
        return vram_at(v_clut.x + int(index), v_clut.y);
    }
    return vram_at(v_tpage.x + u, v_tpage.y + v);
}

ivec3 channels(uint t) { return ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u)); }

void main() {
    vec2 uv = v_persp != 0 ? v_uvp : v_uv;
    ivec3 c;
    bool stp;
    if (u_filter == 0) {
        uint raw = fetch(int(floor(uv.x)), int(floor(uv.y)));
        if (raw == 0u) discard;
        c = channels(raw);
        stp = (raw & 0x8000u) != 0u;
    } else {
        uv += vec2(u_shift);
        ivec2 i = ivec2(floor(uv));
        vec2 f = fract(uv) - 0.5;
        ivec2 s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        f = abs(f);
        uint t00 = fetch(i.x, i.y);
        if (t00 == 0u) discard;
        uint t10 = fetch(i.x + s.x, i.y), t01 = fetch(i.x, i.y + s.y),
             t11 = fetch(i.x + s.x, i.y + s.y);
        float w00 = (1.0 - f.x) * (1.0 - f.y);
        float w10 = t10 != 0u ? f.x * (1.0 - f.y) : 0.0;
        float w01 = t01 != 0u ? (1.0 - f.x) * f.y : 0.0;
        float w11 = t11 != 0u ? f.x * f.y : 0.0;
        float sum = w00 + w10 + w01 + w11;
        vec3 acc = vec3(channels(t00)) * w00 + vec3(channels(t10)) * w10 +
                   vec3(channels(t01)) * w01 + vec3(channels(t11)) * w11;
        float masked = ((t00 & 0x8000u) != 0u ? w00 : 0.0) + ((t10 & 0x8000u) != 0u ? w10 : 0.0) +
                       ((t01 & 0x8000u) != 0u ? w01 : 0.0) + ((t11 & 0x8000u) != 0u ? w11 : 0.0);
        c = ivec3(acc / sum);
        stp = masked >= 0.5 * sum;
    }
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
    if (v_raw == 0) {
        // Modulation by the vertex colour: 128 leaves a texel as it is.
        ivec3 m = ivec3(floor(v_col.rgb * 255.0 + 0.5)) >> 3;
        c = min((c * m) >> 4, ivec3(31));
    }
    vec3 colour = vec3(c) * (8.0 / 255.0);
    float factor = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp) {
        if (v_semi == 1) {
            factor = 0.5;
            colour *= 0.5;
        } else {
            factor = 1.0;
            if (v_semi == 4) colour *= 0.25;
        }
    }
    frag = vec4(colour, (stp || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

// Uses the same 1024 x 512 space and shift as the drawing programs, so copied rectangles cover the
// same pixels as drawn ones.
const char* kBlitVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The source texel follows from the fragment's own position: with u_src_div 4 and no offset,
// fragment 10.5 reads texel 2. Pass 1 keeps pixels with the mask bit clear, pass 2 those with it
// set, and other values keep both, so a caller can blend the two kinds differently.
const char* kBlitFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform float u_src_div;
uniform vec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy / u_src_div + u_src_off));
    vec4 c = texelFetch(u_src, p, 0);
    bool stp = c.a >= 0.5;
    if (u_stp_pass == 1 && stp) discard;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3), one triangle that covers the viewport
// without a diagonal seam and without vertex data.
const char* kPlainVs = R"(#version 330
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each native pixel takes the first sub-pixel of its scale x scale block; at scale 4, x = 10 reads
// column 40. A channel stored as c * 8 / 255 comes back exactly: 17 is held as 136, and 136 >> 3
// is 17 again.
const char* kPackFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uvec4 word;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    word = uvec4(q.r | (q.g << 5u) | (q.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);
}
)";

// Fragments with a clear mask bit are dropped, so a stencil write made with this program touches
// just the masked pixels. The colour output carries no information.
const char* kStencilFs = R"(#version 330
uniform sampler2D u_src;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";

// Returns 0 on failure with the shader already deleted, so callers have nothing to release.
GLuint compile(GLenum kind, const char* source) {
    GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    // Zeroed so that the message prints as an empty string if the driver writes nothing; longer
    // logs are cut to fit.
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    psx_log_info("GL shader compile failed: %s\n", log);
    gl.DeleteShader(shader);
    return 0;
}

} // namespace

// Returns 0 when a stage or the link fails, after logging the reason. The caller owns the program
// it gets.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source) {
    GLuint v = compile(GL_VERTEX_SHADER, vs);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        // The vertex shader is not attached to anything yet, so it has to be released here.
        gl.DeleteShader(v);
        return 0;
    }
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, v);
    gl.AttachShader(program, f);
    if (dual_source) {
        // Output bindings take effect at the next link, so they must be set before it. Both
        // outputs go to colour buffer 0: frag is the blend source and blend_factor its second
        // input, which a blend function can read as the destination factor.
        gl.BindFragDataLocationIndexed(program, 0, 0, "frag");
        gl.BindFragDataLocationIndexed(program, 0, 1, "blend_factor");
    }
    gl.LinkProgram(program);
    // An attached shader is only marked for deletion, so the linked program keeps working and
    // takes its shaders with it when it is deleted.
    gl.DeleteShader(v);
    gl.DeleteShader(f);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char log[1024] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    psx_log_info("GL program link failed: %s\n", log);
    return 0;
}

bool build_present_programs() {
    s_prog.present = build_program_ex(kFullscreenVs, kPresentFs, 0);
    s_prog.interp = build_program_ex(kFullscreenVs, kInterpFs, 0);
    // Both builds have been tried by now, so the log shows the errors of each program and not just
    // of the first that failed.
    return s_prog.present && s_prog.interp;
}

bool build_drawing_programs() {
    s_prog.geo = build_program_ex(kGeoVs, kGeoFs, 0);
    // The one program with two outputs: blend_factor lets one draw mix opaque and semi-transparent
    // texels, because each fragment brings its own destination factor.
    s_prog.tex = build_program_ex(kTexVs, kTexFs, 1);
    s_prog.blit = build_program_ex(kBlitVs, kBlitFs, 0);
    s_prog.pack = build_program_ex(kPlainVs, kPackFs, 0);
    s_prog.stencil = build_program_ex(kPlainVs, kStencilFs, 0);
    return s_prog.geo && s_prog.tex && s_prog.blit && s_prog.pack && s_prog.stencil;
}

namespace {

XformUniforms xform_uniforms(GLuint p) {
    // The braces fill XformUniforms by position, so this order must match its fields. A name the
    // linker dropped gives -1, which glUniform calls ignore.
    return {gl.GetUniformLocation(p, "u_shift"), gl.GetUniformLocation(p, "u_xoff"),
            gl.GetUniformLocation(p, "u_xhalf"), gl.GetUniformLocation(p, "u_xscale"),
            gl.GetUniformLocation(p, "u_xcenter")};
}

} // namespace

void lookup_uniforms() {
    auto at = [](GLuint p, const char* name) { return gl.GetUniformLocation(p, name); };
    s_u.present_tex = at(s_prog.present, "u_tex");
    // Read by both stages of the present program: the vertex shader spreads it over the window,
    // and the sharp filter clamps to it.
    s_u.present_uv_rect = at(s_prog.present, "u_uv_rect");
    s_u.present_tex_size = at(s_prog.present, "u_tex_size");
    s_u.present_sharp_scale = at(s_prog.present, "u_sharp_scale");
    s_u.present_sharp = at(s_prog.present, "u_sharp");
    s_u.interp_prev = at(s_prog.interp, "u_prev");
    s_u.interp_curr = at(s_prog.interp, "u_curr");
    s_u.interp_alpha = at(s_prog.interp, "u_alpha");
    s_u.interp_blend_mode = at(s_prog.interp, "u_blend_mode");
    s_u.interp_uv_rect = at(s_prog.interp, "u_uv_rect");
    // With no geometry program the drawing pipeline is absent, and the locations below keep their
    // former values.
    if (!s_prog.geo) return;
    s_u.geo = xform_uniforms(s_prog.geo);
    s_u.tex = xform_uniforms(s_prog.tex);
    s_u.tex_vram = at(s_prog.tex, "u_vram");
    // 1 drops texels with bit 15 set, 2 drops those without it, and other values draw both.
    s_u.tex_semipass = at(s_prog.tex, "u_semipass");
    // Mode 4 applies the vertex's own a_semi to texels with bit 15 set: 1 halves the colour and
    // gives factor 0.5, other nonzero values give factor 1, and 4 also quarters the colour. Texels
    // without the bit get factor 0.
    s_u.tex_semimode = at(s_prog.tex, "u_semimode");
    // x and y are masks and z and w offsets, in steps of 8 texels. Mask 1 with offset 1 turns u =
    // 20 into 28. When either mask is nonzero, the window replaces the clamp to a_limits.
    s_u.tex_twin = at(s_prog.tex, "u_twin");
    s_u.tex_maskset = at(s_prog.tex, "u_maskset");
    // Nonzero blends four texels. Word 0 is transparent: it gets no weight and the sum is divided
    // by what remains, so edges do not darken. A transparent nearest texel still discards the
    // fragment, which keeps outlines as they are unfiltered.
    s_u.tex_filter = at(s_prog.tex, "u_filter");
    s_u.blit_shift = at(s_prog.blit, "u_shift");
    s_u.blit_src = at(s_prog.blit, "u_src");
    s_u.blit_stp_pass = at(s_prog.blit, "u_stp_pass");
    s_u.blit_maskset = at(s_prog.blit, "u_maskset");
    s_u.blit_src_div = at(s_prog.blit, "u_src_div");
    s_u.blit_src_off = at(s_prog.blit, "u_src_off");
    s_u.pack_hr = at(s_prog.pack, "u_hr");
    s_u.pack_scale = at(s_prog.pack, "u_scale");
    s_u.stencil_src = at(s_prog.stencil, "u_src");
}

} // namespace glr
