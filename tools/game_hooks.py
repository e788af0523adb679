"""The runtime hooks generated game code calls where the project configures them
(tools/gen_game_unit.py).

At a function's entry, in this order, for the functions the project lists:

    ls_func_enter(entry, 1)                      [recompiler] hot_funcs (lockstep instrumentation)
    psx_mod_function_entry(cpu, entry)           [recompiler] mod_function_entry_funcs
    psx_ws_sprite_tag(cpu)                       [widescreen] sprite_tag_funcs
    psx_vsync_query_hle_enter(cpu, entry, ...)   [load_accel.vsync_query] func, with the four
                                                 words it names: when the runtime carried the
                                                 routine out, the function returns at once
    psx_datashard_enter(cpu, entry)              [data_shards] funcs: a replayed shard returns

At every block leader of a hot function (its entry and each label code jumps to):

    ls_at_leader(pc, cpu)                        the lockstep's block hook
    psx_slice_block_impl(cpu, pc, insns, 0)      the precise slice: when it ran the block in the
                                                 interpreter, the function returns to the
                                                 dispatcher, which goes on at `pc`

At a function's return (JR RA): psx_datashard_ret(cpu) for data-shard functions and
ls_func_exit(entry, cpu, 1) for hot ones.

At single instructions, by their address:

    [widescreen.bg2d] count_site, startx_site,   the value the instruction computed goes through
      stream_left_site, stream_right_site        psx_ws_bg2d_cols / _startx / _stream_left /
                                                 _stream_right
    [widescreen.bg2d] startcol_site              psx_ws_bg2d_startcol(value, ring_cols - 1)
    [widescreen.bg2d] cap_site                   a compare count < cap (SLT, SLTI, SLTU, SLTIU):
                                                 psx_ws_bg2d_undercap(count, cap)
    [widescreen.backdrop] x_sites                an SH stores psx_ws_backdrop_x of its halfword
    [widescreen.cull] slti_sites,                the SLTI or SLTIU there compares through
      slti_lower_sites, vxrange_sites            psx_ws_cull_slti (rs, imm) /
                                                 psx_ws_cull_slti_lower (rs, word) /
                                                 psx_ws_cull_vxrange (rs, word)
    game_options.toml [[option]] addr            a store whose address the code builds as a
                                                 constant (lui/addiu) and names an option stores
                                                 psx_game_option_store(address, value)

Entry hooks come before the entry's label, so a loop back to the entry does not run them again."""
import os
import tomllib

import gen_bios_unit as bios

INCLUDES = "".join('#include "%s"\n' % h for h in (
    "config/game_options_store.h", "core/cpu/precise_slice.h", "core/lockstep.h",
    "core/vsync_query_hle.h", "gpu/widescreen_backdrop.h", "gpu/widescreen_bg2d.h",
    "gpu/widescreen_config.h", "gpu/widescreen_cull.h", "mods/mod_plugin_interface.h",
    "overlay/data_shard.h"))
# [widescreen.cull] site lists whose compare the generated code makes through the cull hook:
# (key, opcode the site must hold, hook, the hook's second argument).
CULL_SITES = (("slti_sites", bios.OP_SLTI, "psx_ws_cull_slti", "imm"),
              ("slti_lower_sites", bios.OP_SLTI, "psx_ws_cull_slti_lower", "word"),
              ("vxrange_sites", bios.OP_SLTIU, "psx_ws_cull_vxrange", "word"))

BG2D_VALUE_SITES = (("count_site", "psx_ws_bg2d_cols"), ("startx_site", "psx_ws_bg2d_startx"),
                    ("stream_left_site", "psx_ws_bg2d_stream_left"),
                    ("stream_right_site", "psx_ws_bg2d_stream_right"))
_code = bios.insn_list.code
OP_SH = _code("SH")
# SLT, SLTU (SPECIAL functs) and SLTI, SLTIU (opcodes): the compares a cap site may be.
FN_SLT, FN_SLTU, OP_SLTI, OP_SLTIU = _code("SLT"), _code("SLTU"), _code("SLTI"), _code("SLTIU")


class HookError(bios.GenError):
    pass


def addresses(table, key, label):
    got = table.get(key, []) if isinstance(table, dict) else []
    if not isinstance(got, list):
        raise HookError("config field '%s': expected an array of hex strings" % label)
    out = []
    for v in got:
        try:
            out.append(int(v, 16) if isinstance(v, str) else int(v))
        except (TypeError, ValueError):
            raise HookError("config field '%s': expected hex string, got '%s'" % (label, v))
    return out


def address(table, key, label):
    got = addresses({key: [table[key]]}, key, label) if isinstance(table, dict) and key in table \
        else []
    return got[0] if got else 0


class HookSites:
    """The places game.toml (and game_options.toml beside it) name for the hooks."""

    def __init__(self, data, path):
        self.path = path
        ws = data.get("widescreen", {})
        self.sprite_tag_funcs = addresses(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs")
        bg2d = ws.get("bg2d", {}) if isinstance(ws, dict) else {}
        self.bg2d_value_sites = {}
        for key, fn in BG2D_VALUE_SITES:
            site = address(bg2d, key, "widescreen.bg2d." + key)
            if site:
                self.bg2d_value_sites[site & bios.PHYS] = fn
        self.bg2d_startcol = address(bg2d, "startcol_site", "widescreen.bg2d.startcol_site")
        self.bg2d_cap = address(bg2d, "cap_site", "widescreen.bg2d.cap_site")
        self.bg2d_ring_cols = int(bg2d.get("ring_cols", 64)) if isinstance(bg2d, dict) else 64
        backdrop = ws.get("backdrop", {}) if isinstance(ws, dict) else {}
        self.backdrop_x_sites = {a & bios.PHYS for a in addresses(
            backdrop, "x_sites", "widescreen.backdrop.x_sites")}
        cull = ws.get("cull", {}) if isinstance(ws, dict) else {}
        self.cull_sites = {}
        for key, op, fn, arg in CULL_SITES:
            for a in addresses(cull, key, "widescreen.cull." + key):
                self.cull_sites[a & bios.PHYS] = (key, op, fn, arg)
        accel = data.get("load_accel", {})
        query = accel.get("vsync_query", {}) if isinstance(accel, dict) else {}
        self.vsync_query_func = address(query, "func", "load_accel.vsync_query.func")
        # The words the routine reads, which the generated call hands the runtime.
        self.vsync_query_words = [address(query, k, "load_accel.vsync_query." + k) for k in (
            "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr", "timer1_cache_addr")]
        self.option_addresses = set()
        options = os.path.join(os.path.dirname(path), "game_options.toml")
        if os.path.exists(options):
            try:
                with open(options, "rb") as fh:
                    opts = tomllib.load(fh)
            except tomllib.TOMLDecodeError as e:
                raise HookError("%s: %s" % (options, e))
            for o in opts.get("option", []):
                if isinstance(o, dict) and "addr" in o:
                    self.option_addresses.add(address(o, "addr", "option.addr") & bios.PHYS)


class HookedEmitter(bios.Emitter):
    """The BIOS generator's emitter with the game's hooks added where the project names them."""

    def __init__(self, desc, image, funcs, labels, piece_limit, project):
        super().__init__(desc, image, funcs, labels, piece_limit)
        s = project.hooks
        self.sites = s
        phys = lambda xs: {x & bios.PHYS for x in xs}  # noqa: E731
        self.hot = phys(project.hot_funcs)
        self.mod_entry = phys(project.mod_function_entry_funcs)
        self.sprite_tag = phys(s.sprite_tag_funcs)
        self.shards = phys(project.data_shard_funcs)
        self.vsync = {s.vsync_query_func & bios.PHYS} if s.vsync_query_func else set()
        self.used = set()  # hooked addresses met, for the warnings
        self.f = None
        self.i = None

    def warnings(self):
        out = []
        for what, wanted in (("hot_funcs", self.hot), ("mod_function_entry_funcs", self.mod_entry),
                             ("sprite_tag_funcs", self.sprite_tag), ("data_shards.funcs",
                                                                     self.shards),
                             ("load_accel.vsync_query.func", self.vsync)):
            for a in sorted(wanted - self.used):
                out.append("%s 0x%08X is no function of the executable: nothing calls its hook"
                           % (what, a))
        sites = (set(self.sites.bg2d_value_sites) | self.sites.backdrop_x_sites |
                 set(self.sites.cull_sites) |
                 {self.sites.bg2d_startcol & bios.PHYS, self.sites.bg2d_cap & bios.PHYS})
        for a in sorted(sites - {0} - self.used):
            out.append("site 0x%08X is no instruction the generated code holds" % a)
        return out

    # -- where the hooks go

    def entry_lines(self, f):
        run = bios.hx(f.window.run(f.entry))
        out = []
        e = f.entry
        if e in self.hot:
            out.append("    ls_func_enter(%s, 1);" % run)
        if e in self.mod_entry:
            out.append("    psx_mod_function_entry(cpu, %s);" % run)
        if e in self.sprite_tag:
            out.append("    psx_ws_sprite_tag(cpu);")
        words = ", ".join(bios.hx(w) for w in self.sites.vsync_query_words)
        for call, wanted in (("psx_vsync_query_hle_enter(cpu, %s, %s)" % (run, words), self.vsync),
                             ("psx_datashard_enter(cpu, %s)" % run, self.shards)):
            if e in wanted:
                out += ["    if (%s) {" % call, "        psx_gen_epilogue();", "        return;",
                        "    }"]
        for wanted in (self.hot, self.mod_entry, self.sprite_tag, self.vsync, self.shards):
            if e in wanted:
                self.used.add(e)
        return out

    def leader_lines(self, f, a):
        run = bios.hx(f.window.run(a))
        return ["    ls_at_leader(%s, cpu);" % run,
                "    if (psx_slice_block_impl(cpu, %s, %d, 0)) {" % (run, self.block_insns(a)),
                "        psx_gen_epilogue();", "        return;", "    }"]

    def block_insns(self, a):
        """Instructions from a leader to the end of its block, the delay slot included."""
        n = 0
        while True:
            i = self.image.insn(a + 4 * n)
            n += 1
            if i is None or i.kind is None or bios.is_transfer(i.kind) or n >= 256:
                return n + 1 if i is not None and bios.is_transfer(i.kind) else n

    def insn(self, f, a, code, targets, body_set, nxt):
        self.f = f
        self.i = self.image.insn(a)
        if a == f.entry:
            code.extend(self.entry_lines(f))
        start = len(code)
        super().insn(f, a, code, targets, body_set, nxt)
        leader = a == f.entry or (self.jump_in is not None and a in self.jump_in)
        if f.entry in self.hot and leader:
            code[start + 1:start + 1] = self.leader_lines(f, a)

    def leave(self, code, target_expr, indent="    ", escape=False):
        i, f = self.i, self.f
        if i is not None and i.kind == "jr" and i.rs == bios.R_RA and f is not None:
            if f.entry in self.shards:
                code.append("%spsx_datashard_ret(cpu);" % indent)
            if f.entry in self.hot:
                code.append("%sls_func_exit(%s, cpu, 1);" % (indent, bios.hx(f.window.run(
                    f.entry))))
        super().leave(code, target_expr, indent, escape)

    def plain(self, f, a, i, code, ind, slot_of=None):
        if a in self.sites.cull_sites:
            self.cull(a, i, code, ind)
            return
        super().plain(f, a, i, code, ind, slot_of)
        s = self.sites
        d = bios.written_reg(i)
        g = bios.gpr
        if a in s.bg2d_value_sites:
            self.used.add(a)
            if d:
                code.append("%s%s = (uint32_t)%s((int32_t)%s);" % (ind, g(d),
                                                                   s.bg2d_value_sites[a], g(d)))
        if a == s.bg2d_startcol & bios.PHYS and d:
            self.used.add(a)
            code.append("%s%s = (uint32_t)psx_ws_bg2d_startcol((int32_t)%s, %d);"
                        % (ind, g(d), g(d), s.bg2d_ring_cols - 1))
        if a == s.bg2d_cap & bios.PHYS:
            self.used.add(a)
            code.append("%s%s = (uint32_t)psx_ws_bg2d_undercap((int32_t)%s, %s);"
                        % (ind, g(d), g(i.rs), self.cap_operand(a, i, d)))

    def cull(self, a, i, code, ind):
        key, op, fn, arg = self.sites.cull_sites[a]
        if i.op != op:
            raise HookError("widescreen.cull.%s 0x%08X: the instruction there is no %s"
                            % (key, a, "SLTI" if op == OP_SLTI else "SLTIU"))
        self.used.add(a)
        self.step(i, code, ind)
        second = "%d" % i.imm if arg == "imm" else bios.hx(i.word)
        if i.rt:
            code.append("%s%s = (uint32_t)%s((int32_t)%s, %s);" % (ind, bios.gpr(i.rt), fn,
                                                                   bios.gpr(i.rs), second))

    def cap_operand(self, a, i, d):
        if i.op == bios.OP_SPECIAL and i.funct in (FN_SLT, FN_SLTU) and d not in (i.rs, i.rt):
            return "(int32_t)%s" % bios.gpr(i.rt)
        if i.op in (OP_SLTI, OP_SLTIU) and d != i.rs:
            return "%d" % i.simm
        raise HookError("widescreen.bg2d.cap_site 0x%08X: the instruction there is no compare "
                        "of a count with a cap that keeps its operands (SLT, SLTU, SLTI, SLTIU)"
                        % a)

    def store(self, i, run, code, ind):
        a = run & bios.PHYS
        s = self.sites
        if a in s.backdrop_x_sites:
            self.used.add(a)
            if i.op != OP_SH:
                raise HookError("widescreen.backdrop.x_sites 0x%08X: the instruction there is no "
                                "SH" % run)
            value = "(uint32_t)psx_ws_backdrop_x((int32_t)(int16_t)%s) & 0xFFFFu" % bios.gpr(i.rt)
            code.append("%spsx_gen_store_half(cpu, %s + %s, %s, %s);" % (
                ind, bios.gpr(i.rs), bios.hx(i.simm & 0xFFFFFFFF), value, bios.hx(run)))
            return
        target = self.constant_address(a, i)
        if target is not None and target & bios.PHYS in s.option_addresses:
            fn = {bios.insn_list.code(n): "psx_gen_store_%s" % width
                  for n, width in (("SB", "byte"), ("SH", "half"), ("SW", "word"))}
            if i.op in fn:
                code.append("%s%s(cpu, %s, psx_game_option_store(%s, %s), %s);" % (
                    ind, fn[i.op], bios.hx(target), bios.hx(target), bios.gpr(i.rt),
                    bios.hx(run)))
                return
        super().store(i, run, code, ind)

    def constant_address(self, a, i):
        if self.f is None:
            return None
        base = 0 if i.rs == 0 else bios.constant_of(self.image, self.f, a, i.rs)
        return None if base is None else (base + i.simm) & 0xFFFFFFFF
