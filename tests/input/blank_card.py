#!/usr/bin/env python3
"""Builds a blank memory-card image from the documented card format, independently of the
runtime: 1,024 frames of 128 bytes; header "MC" in frames 0 and 63, fifteen free directory
entries, twenty empty broken-frame entries, every save block erased to 0xFF.

Usage: blank_card.py OUTPUT_PATH"""
import sys

FRAME = 128


def frame_with_checksum(body127: bytes) -> bytes:
    assert len(body127) == FRAME - 1
    x = 0
    for b in body127:
        x ^= b
    return body127 + bytes([x])


def blank_card() -> bytes:
    header = frame_with_checksum(b"MC" + bytes(125))
    directory = frame_with_checksum(bytes([0xA0]) + bytes(7) + b"\xff\xff" + bytes(117))
    broken = frame_with_checksum(b"\xff\xff\xff\xff" + bytes(4) + b"\xff\xff" + bytes(117))
    block0 = header + directory * 15 + broken * 20 + bytes(FRAME) * 27 + header
    assert len(block0) == 64 * FRAME
    card = block0 + b"\xff" * (15 * 64 * FRAME)
    assert len(card) == 131072
    return card


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(blank_card())
