#!/usr/bin/env python3
"""An independent implementation of the overlay code-generation configuration hash, checked
against the runtime's on randomised configurations and on the reference vectors."""
import json
import subprocess
import sys

MASK32 = 0xFFFFFFFF
WORD_LISTS = [
    ("sprite_tag_funcs", "sprite_tag_funcs"),
    ("mod_function_entry_funcs", "mod_function_entry_funcs"),
    ("cull_bias", "cull_bias_sites"),
    ("cull_range", "cull_range_sites"),
    ("cull_a1", "cull_a1_sites"),
    ("cull_screen_x", "cull_screen_x_sites"),
    ("cull_slti", "cull_slti_sites"),
    ("cull_slti_lower", "cull_slti_lower_sites"),
    ("cull_bltz", "cull_bltz_sites"),
    ("cull_negsub", "cull_negsub_sites"),
    ("cull_vxrange", "cull_vxrange_sites"),
    ("cull_depth", "cull_depth_sites"),
    ("cull_plane_nx", "cull_plane_nx_sites"),
    ("cull_xclip_load", "cull_xclip_load_sites"),
    ("cull_nclip_keep", "cull_nclip_keep_sites"),
    ("cull_branch_keep", "cull_branch_keep_sites"),
    ("cull_w_imms", "cull_screen_w_imms"),
    ("cull_h_imms", "cull_screen_h_imms"),
    ("backdrop_x", "backdrop_x_sites"),
    ("backdrop_unsquash", "backdrop_unsquash_funcs"),
]


def stream(c):
    """The bytes the hash consumes, in order."""
    out = bytearray()

    def label(text):
        out.extend(text.encode() + b"\0")

    def word(w):
        out.extend((w & MASK32).to_bytes(4, "little"))

    for name, member in WORD_LISTS:
        label(name)
        values = sorted(set(c[member]))
        word(len(values))
        for v in values:
            word(v)
    label("flags")
    for member in ("cull_auto_screen_x", "cull_auto_backdrop", "bg2d_init_func",
                   "cull_guard_pixels", "cull_activation_guard_pixels"):
        word(int(c[member]))

    def records(name, rows, key_len):
        label(name)
        word(len(rows))
        for row in sorted(rows, key=lambda r: tuple(r[:key_len])):
            for v in row:
                word(v)

    records("signed_x_bounds", c["signed_x_bound_sites"], 2)
    records("cull_keep", c["cull_keep_sites"], 3)
    records("cull_angle", c["cull_angle_sites"], 2)
    records("aspect_cone", c["aspect_cone_sites"], 2)
    for v in c["aspect_cone_params"]:
        word(v)
    for member in ("aspect_cone_queue_count_addrs", "aspect_cone_queue_capacities",
                   "aspect_cone_queue_type_masks"):
        for v in c[member]:
            word(v)
    patches = [[a & 0x1FFFFFFF, e, r] for a, e, r in c["patches"]]
    records("instruction_patches", patches, 3)
    label("load_charge_batch")
    word(int(c["load_charge_batch"]))
    batch = sorted(c["load_charge_batch_funcs"])
    word(len(batch))
    for v in batch:
        word(v)
    return bytes(out)


def config_hash(c):
    h = 0x8FA669A6
    for b in stream(c):
        h = ((h ^ b) * 16777619) & MASK32
    return h


def empty_config():
    c = {member: [] for _, member in WORD_LISTS}
    c.update({m: 0 for m in ("cull_auto_screen_x", "cull_auto_backdrop", "bg2d_init_func",
                             "cull_guard_pixels", "cull_activation_guard_pixels",
                             "load_charge_batch")})
    c.update({m: [] for m in ("signed_x_bound_sites", "cull_keep_sites", "cull_angle_sites",
                              "aspect_cone_sites", "patches", "load_charge_batch_funcs")})
    c["aspect_cone_params"] = [0] * 8
    for m in ("aspect_cone_queue_count_addrs", "aspect_cone_queue_capacities",
              "aspect_cone_queue_type_masks"):
        c[m] = [0, 0, 0]
    return c


def reference_vectors():
    c = empty_config()
    assert config_hash(c) == 0x2E7B7927
    c["sprite_tag_funcs"] = [5, 3, 5, 1]
    assert config_hash(c) == 0x18DC8DCB
    c = empty_config()
    c["patches"] = [[0x80010000, 0x1000FFFF, 0]]
    assert config_hash(c) == 0xC5B9F285
    c = empty_config()
    c["load_charge_batch_funcs"] = [2, 2]
    assert config_hash(c) == 0x55F876C5
    c["load_charge_batch_funcs"] = [2]
    assert config_hash(c) == 0x7DFDC754


def main():
    reference_vectors()
    checked = 0
    for seed in (1, 2, 3):
        out = subprocess.run([sys.argv[1], "hash", "300", str(seed)], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            c = json.loads(line)
            mine = config_hash(c)
            if mine != c["hash"]:
                print(f"hash mismatch: runtime {c['hash']:08x}, independent {mine:08x}\n{line}")
                return 1
            checked += 1
    print("configurations checked:", checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
