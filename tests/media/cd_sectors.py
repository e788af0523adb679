"""CD sector encoding shared by the disc test scripts: sync, BCD address, EDC and the
Reed-Solomon product code (P and Q parity) of Mode 1 and Mode 2 Form 1 sectors."""
import struct

RAW = 2352
COOKED = 2048
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"

ECC_F = [0] * 256
ECC_B = [0] * 256
EDC = [0] * 256
for _i in range(256):
    _j = ((_i << 1) ^ (0x11D if _i & 0x80 else 0)) & 0xFF
    ECC_F[_i] = _j
    ECC_B[_i ^ _j] = _i
    _e = _i
    for _ in range(8):
        _e = (_e >> 1) ^ (0xD8018001 if _e & 1 else 0)
    EDC[_i] = _e


def edc(data):
    value = 0
    for b in data:
        value = (value >> 8) ^ EDC[(value ^ b) & 0xFF]
    return value


def ecc_block(sector, major_count, minor_count, major_mult, minor_inc, dest):
    src = sector[12:]
    size = major_count * minor_count
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = ECC_F[a]
        a = ECC_B[ECC_F[a] ^ b]
        sector[dest + major] = a
        sector[dest + major + major_count] = a ^ b


def ecc(sector):
    ecc_block(sector, 86, 24, 2, 86, 0x81C)
    ecc_block(sector, 52, 43, 86, 88, 0x8C8)


def bcd(n):
    return ((n // 10) << 4) | (n % 10)


def msf(lba):
    lba += 150
    return lba // 4500, (lba // 75) % 60, lba % 75


def msf_text(sectors):
    return "%02d:%02d:%02d" % (sectors // 4500, sectors // 75 % 60, sectors % 75)


def header(lba, mode):
    m, sec, f = msf(lba)
    return bytes([bcd(m), bcd(sec), bcd(f), mode])


def mode1_sector(lba, user):
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[12:16] = header(lba, 1)
    s[16:16 + COOKED] = user
    s[0x810:0x814] = struct.pack("<I", edc(s[0:0x810]))
    ecc(s)
    return bytes(s)


def mode2_form1(lba, user, codes=True):
    """`codes` False leaves EDC and ECC zero, for large images where nothing checks them."""
    if len(user) != COOKED:
        # A shorter slice assignment below would shrink the sector, not pad it.
        raise ValueError("Mode 2 Form 1 user data is %d bytes, not %d" % (len(user), COOKED))
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[16:24] = bytes([0, 0, 0x08, 0]) * 2  # file, channel, submode (data), coding; twice
    s[24:24 + COOKED] = user
    if codes:
        s[2072:2076] = struct.pack("<I", edc(s[16:2072]))
        # Mode 2 computes the parity with the address bytes taken as zero: fill them in afterwards.
        ecc(s)
    s[12:16] = header(lba, 2)
    return bytes(s)
