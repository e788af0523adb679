"""The boot executable of a PlayStation disc image: SYSTEM.CNF's BOOT line, read from the ISO 9660
root directory. Plain images (2048-byte sectors) and raw ones (2352 bytes a sector, mode 1 or
mode 2 form 1) are read."""
import re
import struct

SECTOR = 2048
RAW_SECTOR = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


class DiscError(Exception):
    pass


class Disc:
    def __init__(self, path):
        try:
            self.fh = open(path, "rb")
        except OSError as e:
            raise DiscError("disc image %s: %s" % (path, e.strerror))
        self.fh.seek(16 * RAW_SECTOR)
        head = self.fh.read(16)
        self.raw = head[:12] == SYNC
        self.data_at = (24 if head[15] == 2 else 16) if self.raw else 0

    def close(self):
        self.fh.close()

    def sector(self, lba):
        size = RAW_SECTOR if self.raw else SECTOR
        self.fh.seek(lba * size + self.data_at)
        data = self.fh.read(SECTOR)
        if len(data) != SECTOR:
            raise DiscError("the disc ends before sector %d" % lba)
        return data

    def read(self, lba, size):
        out = bytearray()
        while len(out) < size:
            out += self.sector(lba)
            lba += 1
        return bytes(out[:size])

    def root_file(self, name):
        """(lba, size) of a file of the root directory, or None."""
        pvd = self.sector(16)
        if pvd[0] != 1 or pvd[1:6] != b"CD001":
            raise DiscError("the disc holds no ISO 9660 volume")
        root_lba, root_size = struct.unpack_from("<I", pvd, 156 + 2)[0], \
            struct.unpack_from("<I", pvd, 156 + 10)[0]
        data = self.read(root_lba, root_size)
        at = 0
        while at < len(data):
            length = data[at]
            if length == 0:
                at = (at // SECTOR + 1) * SECTOR
                continue
            ident = data[at + 33:at + 33 + data[at + 32]].decode("ascii", "replace")
            if ident.split(";")[0].upper() == name.upper():
                return struct.unpack_from("<I", data, at + 2)[0], \
                    struct.unpack_from("<I", data, at + 10)[0]
            at += length
        return None


def boot_executable(path):
    """(file name, bytes) of the executable the disc boots."""
    disc = Disc(path)
    try:
        cnf = disc.root_file("SYSTEM.CNF")
        if cnf is None:
            raise DiscError("the disc has no SYSTEM.CNF")
        text = disc.read(*cnf).decode("ascii", "replace")
        m = re.search(r"BOOT\s*=\s*cdrom:\\?\\?([^;\s]+)", text, re.IGNORECASE)
        if not m:
            raise DiscError("SYSTEM.CNF names no boot file")
        name = m.group(1).replace("\\", "/").rsplit("/", 1)[-1]
        found = disc.root_file(name)
        if found is None:
            raise DiscError("the disc has no %s, the file SYSTEM.CNF boots" % name)
        return name, disc.read(*found)
    finally:
        disc.close()
