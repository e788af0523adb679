#!/usr/bin/env python3
"""Fixtures for the launcher utility tests, made independently of the code under test.

make_setup_fixtures.py OUT_DIR writes:
  hashes/<name> and hashes/hashes.txt   "name start crc32 sha1 sha256" from zlib and hashlib,
                                        over the file's bytes from offset `start`
  blank_card.mcd                        a blank memory card built from its documented layout
  patches/*  and patches/manifest.txt   "patch source target_length target_crc32 target_sha256"
                                        for IPS, IPS32 and BPS patches made by the encoders here
  damaged/*  and damaged/manifest.txt   "patch source reason" for patches that must be refused
  bios/retail.bin, bios/wrong_crc.bin   524,288 bytes whose zlib CRC-32 is (and is not) the one
                                        of the known retail BIOS dump
"""
import hashlib
import os
import random
import struct
import sys
import zlib


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


# ---------------------------------------------------------------- hashes

def make_hashes(out):
    rng = random.Random(1)
    files = {
        "empty.bin": b"",
        "abc.bin": b"abc",
        "fox.bin": b"The quick brown fox jumps over the lazy dog",
    }
    for n in (55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000):
        files["len%d.bin" % n] = bytes((i * 7 + n) & 0xFF for i in range(n))
    files["random.bin"] = bytes(rng.getrandbits(8) for _ in range(300000))
    # A cartridge of 1 MiB behind a 512-byte copier header, and an iNES image.
    files["cart.smc"] = bytes(rng.getrandbits(8) for _ in range(512)) + bytes(
        (i * 31 + (i >> 9)) & 0xFF for i in range(1 << 20))
    files["game.nes"] = b"NES\x1a" + bytes(range(12)) + bytes(
        (i * 13) & 0xFF for i in range(40960))
    lines = []
    for name, data in sorted(files.items()):
        write(os.path.join(out, "hashes", name), data)
        starts = [0]
        if name == "cart.smc":
            starts.append(512)
        if name == "game.nes":
            starts.append(16)
        for start in starts:
            body = data[start:]
            lines.append("%s %d %08x %s %s" % (name, start, crc(body), hashlib.sha1(body).hexdigest(),
                                               hashlib.sha256(body).hexdigest()))
    write(os.path.join(out, "hashes", "hashes.txt"), ("\n".join(lines) + "\n").encode())


# ---------------------------------------------------------------- blank memory card

def make_blank_card():
    frame = 128
    card = bytearray(b"\xff" * 131072)
    card[0:8192] = bytes(8192)

    def checksum(f):
        x = 0
        for b in card[f * frame:f * frame + 127]:
            x ^= b
        card[f * frame + 127] = x

    card[0:2] = b"MC"
    checksum(0)
    for f in range(1, 16):
        base = f * frame
        card[base] = 0xA0
        card[base + 8:base + 10] = b"\xff\xff"
        checksum(f)
    for f in range(16, 36):
        base = f * frame
        card[base:base + 4] = b"\xff\xff\xff\xff"
        card[base + 8:base + 10] = b"\xff\xff"
        checksum(f)
    card[63 * frame:64 * frame] = card[0:frame]
    return bytes(card)


# ---------------------------------------------------------------- IPS encoder

def ips_encode(source, target, wide=False):
    """Records for every changed run; runs of one byte become run records."""
    assert len(target) >= len(source)
    header, end, width = (b"IPS32", b"EEOF", 4) if wide else (b"PATCH", b"EOF", 3)
    out = bytearray(header)

    def emit(offset, chunk):
        if len(chunk) >= 8 and chunk.count(chunk[0]) == len(chunk):
            out.extend(offset.to_bytes(width, "big") + b"\0\0" + struct.pack(">H", len(chunk)) +
                       chunk[:1])
        else:
            out.extend(offset.to_bytes(width, "big") + struct.pack(">H", len(chunk)) + chunk)

    i = 0
    while i < len(target):
        old = source[i] if i < len(source) else 0  # the gap past the source reads as zeros
        if target[i] == old:
            i += 1
            continue
        j = i
        while j < len(target) and j - i < 0xFFFF:
            o = source[j] if j < len(source) else 0
            if target[j] == o and (j + 1 >= len(target) or target[j + 1] ==
                                   (source[j + 1] if j + 1 < len(source) else 0)):
                break
            j += 1
        emit(i, bytes(target[i:j]))
        i = j
    # A final byte past the source that is zero still has to exist in the target.
    if len(target) > len(source) and (len(out) == len(header) or target[-1] == 0):
        emit(len(target) - 1, bytes(target[-1:]))
    out.extend(end)
    return bytes(out)


# ---------------------------------------------------------------- BPS encoder

def bps_number(value):
    out = bytearray()
    while True:
        x = value & 0x7F
        value >>= 7
        if value == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        value -= 1


def bps_signed(delta):
    return bps_number((abs(delta) << 1) | (1 if delta < 0 else 0))


def bps_finish(body, source, target):
    body = bytearray(body)
    body += struct.pack("<I", crc(source)) + struct.pack("<I", crc(target))
    body += struct.pack("<I", crc(bytes(body)))
    return bytes(body)


def bps_encode(source, target, metadata=b""):
    """Greedy encoder using all four actions."""
    out = bytearray(b"BPS1")
    out += bps_number(len(source)) + bps_number(len(target)) + bps_number(len(metadata)) + metadata
    index = {}
    for k in range(len(source) - 3):
        index.setdefault(source[k:k + 4], []).append(k)
    source_rel = 0
    target_rel = 0
    literal = bytearray()

    def action(kind, length):
        out.extend(bps_number(((length - 1) << 2) | kind))

    def flush():
        if literal:
            action(1, len(literal))
            out.extend(literal)
            literal.clear()

    i = 0
    while i < len(target):
        # source read: the same bytes at the same place
        n = 0
        while i + n < len(target) and i + n < len(source) and target[i + n] == source[i + n]:
            n += 1
        if n >= 4:
            flush()
            action(0, n)
            i += n
            continue
        # target copy: an earlier stretch of the target (overlap gives runs)
        best_len, best_at = 0, 0
        for back in (1, 2, 3, 4, 16, 64):
            at = i - back
            if at < 0:
                continue
            m = 0
            while i + m < len(target) and target[at + m] == target[i + m]:
                m += 1
            if m > best_len:
                best_len, best_at = m, at
        # source copy: the same bytes elsewhere in the source
        src_len, src_at = 0, 0
        for at in index.get(bytes(target[i:i + 4]), [])[:32]:
            m = 0
            while i + m < len(target) and at + m < len(source) and source[at + m] == target[i + m]:
                m += 1
            if m > src_len:
                src_len, src_at = m, at
        if max(best_len, src_len) >= 6:
            flush()
            if src_len >= best_len:
                action(2, src_len)
                out.extend(bps_signed(src_at - source_rel))
                source_rel = src_at + src_len
                i += src_len
            else:
                action(3, best_len)
                out.extend(bps_signed(best_at - target_rel))
                target_rel = best_at + best_len
                i += best_len
            continue
        literal.append(target[i])
        i += 1
    flush()
    return bps_finish(out, source, target)


# ---------------------------------------------------------------- corpora

def make_patches(out, rng):
    d = os.path.join(out, "patches")
    src = bytes(rng.getrandbits(8) for _ in range(65536))
    write(os.path.join(d, "source.bin"), src)
    write(os.path.join(d, "empty.bin"), b"")
    small = bytes(rng.getrandbits(8) for _ in range(1024))
    write(os.path.join(d, "small.bin"), small)
    manifest = []

    def add(name, patch, source_name, source, target):
        write(os.path.join(d, name), patch)
        manifest.append("%s %s %d %08x %s" % (name, source_name, len(target), crc(target),
                                              hashlib.sha256(target).hexdigest()))

    # IPS: scattered edits, a run, a record past the end leaving a zero gap.
    t = bytearray(src)
    for k in range(40):
        at = rng.randrange(len(t) - 64)
        t[at:at + 1 + k] = bytes(rng.getrandbits(8) for _ in range(1 + k))
    t[1000:1300] = b"\x5a" * 300
    t += bytes(100) + b"tail data past the end"
    add("edits.ips", ips_encode(src, bytes(t)), "source.bin", src, bytes(t))
    add("only_eof.ips", b"PATCHEOF", "source.bin", src, src)
    # A patch that stops after its last complete record.
    t2 = bytearray(small)
    t2[10:14] = b"WXYZ"
    full = ips_encode(small, bytes(t2))
    add("no_eof.ips", full[:-3], "small.bin", small, bytes(t2))
    # Building from nothing.
    add("from_empty.ips", ips_encode(b"", b"made from nothing"), "empty.bin", b"",
        b"made from nothing")
    # IPS32 with a record past 16 MiB, a little beyond the end of a source that large (a target
    # may not outgrow its source and patch together).
    big = small * 16384
    write(os.path.join(d, "big.bin"), big)
    far = len(big) + 16
    t3 = bytes(big) + bytes(far - len(big)) + b"far"
    p3 = b"IPS32" + (5).to_bytes(4, "big") + struct.pack(">H", 3) + b"abc" + \
        far.to_bytes(4, "big") + struct.pack(">H", 3) + b"far" + b"EEOF"
    t3 = bytearray(t3)
    t3[5:8] = b"abc"
    add("far.ips32", p3, "big.bin", big, bytes(t3))
    t4 = bytearray(src)
    t4[200:210] = b"0123456789"
    add("edits.ips32", ips_encode(src, bytes(t4), wide=True), "source.bin", src, bytes(t4))

    # BPS: edits with insertions and deletions, repeats, new data, metadata.
    t5 = bytearray(src)
    del t5[5000:5100]
    t5[20000:20000] = bytes(rng.getrandbits(8) for _ in range(333))
    t5[30000:30010] = b"!" * 10
    t5 += src[100:2100]  # a copy from earlier in the source
    t5 += b"ab" * 500  # a run the target copy makes by overlap
    add("edits.bps", bps_encode(src, bytes(t5), b"<meta>x</meta>"), "source.bin", src, bytes(t5))
    t6 = bytes(rng.getrandbits(8) for _ in range(5000))
    add("new.bps", bps_encode(src, t6), "source.bin", src, t6)
    add("from_empty.bps", bps_encode(b"", b"xyz" * 100), "empty.bin", b"", b"xyz" * 100)
    add("to_empty.bps", bps_encode(small, b""), "small.bin", small, b"")
    shuffled = small[512:] + small[:512]
    add("shuffle.bps", bps_encode(small, shuffled), "small.bin", small, shuffled)
    write(os.path.join(d, "manifest.txt"), ("\n".join(manifest) + "\n").encode())
    return src, small


def make_damaged(out, src, small):
    d = os.path.join(out, "damaged")
    write(os.path.join(d, "source.bin"), src)
    write(os.path.join(d, "small.bin"), small)
    write(os.path.join(d, "other.bin"), bytes(len(small)))
    manifest = []

    def add(name, patch, source_name, reason):
        write(os.path.join(d, name), patch)
        manifest.append("%s %s %s" % (name, source_name, reason))

    def bps(body_parts, source, target_crc_of=b""):
        body = b"BPS1" + b"".join(body_parts)
        return bps_finish(body, source, target_crc_of)

    t = bytearray(small)
    t[3] = 0
    good = bps_encode(small, bytes(t))
    add("wrong_source.bps", good, "other.bin", "source_checksum")
    bad = bytearray(good)
    bad[8] ^= 1
    add("patch_crc.bps", bytes(bad), "small.bin", "patch_checksum")
    bad = bytearray(good[:-8]) + struct.pack("<I", crc(bytes(t)) ^ 1)
    bad += struct.pack("<I", crc(bytes(bad)))
    add("target_crc.bps", bytes(bad), "small.bin", "target_checksum")
    n = bps_number
    L = len(small)
    add("source_read_past_end.bps",
        bps([n(L), n(L + 10), n(0), n(((L + 10 - 1) << 2) | 0)], small, small + bytes(10)),
        "small.bin", "source_read")
    add("target_read_past_footer.bps",
        bps([n(L), n(100), n(0), n(((100 - 1) << 2) | 1), b"x" * 20], small, b""),
        "small.bin", "target_read")
    add("source_copy_negative.bps",
        bps([n(L), n(4), n(0), n(((4 - 1) << 2) | 2), bps_signed(-1)], small, small[:4]),
        "small.bin", "outside")
    add("source_copy_past_end.bps",
        bps([n(L), n(8), n(0), n(((8 - 1) << 2) | 2), bps_signed(L - 4)], small, small[-4:] * 2),
        "small.bin", "source_copy")
    add("target_copy_unwritten.bps",
        bps([n(L), n(8), n(0), n(((4 - 1) << 2) | 1), b"abcd", n(((4 - 1) << 2) | 3),
             bps_signed(4)], small, b"abcdabcd"),
        "small.bin", "not_yet_written")
    add("action_past_target.bps",
        bps([n(L), n(4), n(0), n(((5 - 1) << 2) | 1), b"abcde"], small, b"abcd"),
        "small.bin", "past_the_end_of_the_target")
    add("trailing_bytes.bps",
        bps([n(L), n(4), n(0), n(((4 - 1) << 2) | 1), b"abcd", b"\x00\x00"], small, b"abcd"),
        "small.bin", "before_the_footer")
    add("huge_target.bps", bps([n(L), n(1 << 40), n(0), n(0)], small, b""), "small.bin",
        "largest")
    add("number_overflow.bps", bps([b"\x00" * 11], small, b""), "small.bin", "header")
    add("source_size.bps", bps([n(L + 1), n(4), n(0), n(((4 - 1) << 2) | 1), b"abcd"], small,
                               b"abcd"), "small.bin", "source_size")
    add("metadata_past_end.bps", bps([n(L), n(0), n(1000)], small, b""), "small.bin", "metadata")
    add("short.bps", b"BPS1" + bytes(14), "small.bin", "short")
    add("three_bytes.bin", b"PAT", "small.bin", "short")
    add("header_only.ips", b"PATCH", "small.bin", "short")
    add("seven_bytes.ips", b"PATCHEO", "small.bin", "short")
    add("unknown_header.ips", b"PITCH\x00\x00\x00\x00\x01xEOF", "small.bin", "not_an_ips")
    add("truncated_size.ips", b"PATCH\x00\x00\x10\x00", "small.bin", "record_size")
    add("truncated_data.ips", b"PATCH\x00\x00\x10\x00\x08abc", "small.bin", "record_data")
    add("truncated_run.ips", b"PATCH\x00\x00\x10\x00\x00\x00\x10", "small.bin", "run_record")
    add("beyond_cap.ips32", b"IPS32\xff\xff\xff\xf0\x00\x04abcdEEOF", "small.bin", "largest")
    write(os.path.join(d, "manifest.txt"), ("\n".join(manifest) + "\n").encode())


# ---------------------------------------------------------------- retail BIOS stand-in

RETAIL_BIOS_CRC = 0x37157331


def crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


def forge_crc32(data, target):
    """Four bytes that, appended to data, make zlib's CRC-32 of the whole equal target."""
    table = crc_table()
    by_top = {entry >> 24: i for i, entry in enumerate(table)}
    state = target ^ 0xFFFFFFFF
    indices = []
    for _ in range(4):  # walk the register back from the wanted end state
        i = by_top[state >> 24]
        indices.append(i)
        state = ((state ^ table[i]) << 8) & 0xFFFFFFFF
    indices.reverse()
    state = zlib.crc32(data) ^ 0xFFFFFFFF
    tail = bytearray()
    for i in indices:  # and forward again from the real state
        tail.append((state ^ i) & 0xFF)
        state = (state >> 8) ^ table[i]
    return bytes(tail)


def make_bios(out, rng):
    body = bytes(rng.getrandbits(8) for _ in range(524288 - 4))
    retail = body + forge_crc32(body, RETAIL_BIOS_CRC)
    assert len(retail) == 524288 and crc(retail) == RETAIL_BIOS_CRC
    wrong = bytearray(retail)
    wrong[1000] ^= 0x01
    assert crc(bytes(wrong)) != RETAIL_BIOS_CRC
    write(os.path.join(out, "bios", "retail.bin"), retail)
    write(os.path.join(out, "bios", "wrong_crc.bin"), bytes(wrong))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make_hashes(out)
    write(os.path.join(out, "blank_card.mcd"), make_blank_card())
    rng = random.Random(44)
    src, small = make_patches(out, rng)
    make_damaged(out, src, small)
    make_bios(out, random.Random(46))


if __name__ == "__main__":
    main()
