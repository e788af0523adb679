#!/usr/bin/env python3
"""A model of the console's controller port written from the documented pad and memory-card
protocols, used to check the runtime's answers byte for byte. It reads a scenario on standard
input and prints one line per exchange, rumble query or frame query:

  cards blank|none blank|none   card images present per port (blank ones freshly formatted)
  connect P / disconnect P      plug a pad in or out
  analog P 0|1 LX LY RX RY      set the pad's identity at once, with its sticks (hex)
  buttons P HHHH                the active-low button word
  capable P 0|1                 whether the pad accepts configuration commands
  legacy 0|1                    the legacy configuration behaviour
  request P 0|1                 the host asks for a digital (0) or analog (1) identity
  select P / deselect           the port select line
  x B B ...                     exchange bytes (hex); prints answers, each + (ack) or - (none)
  rumble P                      prints the small and large motor values
  frame P F                     prints frame F of card P (the file on disk in the runtime)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blank_card import blank_card  # noqa: E402


class Pad:
    def __init__(self):
        self.buttons = 0xFFFF
        self.sticks = [0x80] * 4  # lx ly rx ry
        self.analog = False
        self.config = False
        self.locked = False
        self.capable = True
        self.request = None
        self.rumble_map = [0xFF] * 6
        self.small = 0
        self.large = 0
        self.connected = False


class Port:
    def __init__(self):
        self.pads = [Pad(), Pad()]
        self.legacy = False
        self.cards = [None, None]
        self.port = 0
        self.owner = None  # None, "pad", "card"
        # pad exchange
        self.pstate = 0
        self.pactive = None
        self.pcmd = 0
        self.answer = []
        self.pidx = 0
        # card protocol: the live transaction and one set aside per port
        self.card = self.fresh_card_state()
        self.saved = [self.fresh_card_state(), self.fresh_card_state()]
        self.mc_slot = 0

    @staticmethod
    def fresh_card_state():
        return {"state": 0, "cmd": 0, "msb": 0, "lsb": 0, "data": bytearray(128), "idx": 0,
                "chk": 0, "flag": 0x08}

    # ---- pad ----
    def identity(self, p):
        pad = self.pads[p]
        return 0xF3 if pad.config else (0x73 if pad.analog else 0x41)

    def read_answer(self, p):
        pad = self.pads[p]
        lx, ly, rx, ry = pad.sticks
        full = [self.identity(p), 0x5A, pad.buttons & 0xFF, pad.buttons >> 8, rx, ry, lx, ly]
        return full if (pad.analog or pad.config) else full[:4]

    def table(self, p, cmd):
        pad = self.pads[p]
        fixed = {
            0x44: [0] * 6,
            0x45: [0x03, 1 if pad.analog else 0, 0x01, 0x02, 0x01, 0x00],
            0x46: [0, 0, 0x01, 0x02, 0x00, 0x0A],
            0x47: [0, 0, 0x02, 0x00, 0x01, 0x00],
            0x4C: [0, 0, 0, 0x04, 0, 0],
            0x4D: [0] * 6 if self.legacy else list(pad.rumble_map),
            0x4F: [0] * 6,
        }
        if self.legacy and cmd not in (0x45, 0x46, 0x47, 0x4C, 0x4D):
            return None
        if cmd not in fixed:
            return None
        return [0xF3, 0x5A] + fixed[cmd]

    def pad_byte(self, b):
        if self.pstate == 0:
            for pad in self.pads:
                if pad.request is not None and not pad.config and not pad.locked:
                    pad.analog = pad.request
                    pad.request = None
            if b == 0x01 and self.pads[self.port].connected:
                self.pactive = self.port
                self.pstate = 1
                return 0xFF, True
            return 0xFF, False
        if self.pstate == 1:
            p = self.pactive
            pad = self.pads[p]
            self.pcmd = b
            ans = None
            if pad.connected:
                if b == 0x42:
                    ans = self.read_answer(p)
                elif pad.capable and b == 0x43:
                    ans = [0xF3, 0x5A] + [0] * 6 if (self.legacy or pad.config) else self.read_answer(p)
                elif pad.capable and (self.legacy or pad.config):
                    ans = self.table(p, b)
            if ans is None:
                self.pad_idle()
                return 0xFF, False
            self.answer = ans
            self.pidx = 1
            self.pstate = 2
            return ans[0], True
        p = self.pactive
        pad = self.pads[p]
        i = self.pidx
        if 2 <= i <= 7:
            if self.pcmd == 0x42:
                if pad.rumble_map[i - 2] == 0:
                    pad.small = b
                elif pad.rumble_map[i - 2] == 1:
                    pad.large = b
            elif self.pcmd == 0x4D:
                pad.rumble_map[i - 2] = b
        if not self.legacy:
            if self.pcmd == 0x43 and i == 2:
                pad.config = b == 0x01
            if self.pcmd == 0x44 and i == 2:
                pad.analog = b == 0x01
                pad.request = None
            if self.pcmd == 0x44 and i == 3:
                if b == 0x02:
                    pad.locked = False
                elif b == 0x03:
                    pad.locked = True
        if i >= len(self.answer):
            self.pad_idle()
            return 0xFF, False
        self.pidx = i + 1
        more = i + 1 < len(self.answer)
        if not more:
            self.pad_idle()
        return self.answer[i], more

    def pad_idle(self):
        self.pstate = 0
        self.pactive = None

    # ---- memory card ----
    def card_byte(self, b):
        c = self.card
        s = c["state"]
        if s == 0:
            self.mc_slot = self.port
            if self.cards[self.port] is not None:
                c["state"] = 1
                return 0xFF, True
            return 0xFF, False
        if s == 1:
            if b in (0x52, 0x57, 0x53):
                c["cmd"] = b
                flag, c["flag"] = c["flag"], 0
                c["state"] = 2
                return flag, True
            c["state"] = 0
            return 0xFF, False
        steps = {2: (0x5A, 3), 6: (0x5C, 7), 7: (0x5D, 8), 16: (0x5C, 17), 17: (0x5D, 18),
                 19: (0x04, 20), 20: (0x00, 21), 21: (0x00, 22)}
        if s in steps:
            ans, c["state"] = steps[s]
            return ans, True
        if s == 3:
            c["state"] = 19 if c["cmd"] == 0x53 else 4
            return 0x5D, True
        if s == 4:
            c["msb"] = b
            c["state"] = 5
            return 0x00, True
        frame = c["msb"] * 256
        if s == 5:
            c["lsb"] = b
            frame += b
            c["idx"] = 0
            if c["cmd"] == 0x52:
                if frame < 1024:
                    img = self.cards[self.mc_slot]
                    c["data"] = bytearray(img[frame * 128:frame * 128 + 128])
                else:
                    c["data"] = bytearray(b"\xff" * 128)
                c["chk"] = self.checksum(c)
                c["state"] = 6
                return 0x00, True
            c["state"] = 13
            return c["msb"], True
        frame += c["lsb"]
        if s == 8:
            c["state"] = 9
            return c["msb"], True
        if s == 9:
            c["state"] = 10
            c["idx"] = 0
            return c["lsb"], True
        if s == 10:
            v = c["data"][c["idx"]]
            c["idx"] += 1
            if c["idx"] == 128:
                c["state"] = 11
            return v, True
        if s == 11:
            c["state"] = 12
            return c["chk"], True
        if s == 12:
            c["state"] = 0
            return (0x47 if frame < 1024 else 0xFF), False
        if s == 13:
            c["data"][0] = b
            c["idx"] = 1
            c["state"] = 14
            return c["lsb"], True
        if s == 14:
            c["data"][c["idx"]] = b
            c["idx"] += 1
            if c["idx"] == 128:
                c["state"] = 15
            return 0x00, True
        if s == 15:
            if frame >= 1024:
                c["chk"] = 0xFF
            elif b != self.checksum(c):
                c["chk"] = 0x4E
            else:
                self.cards[self.mc_slot][frame * 128:frame * 128 + 128] = c["data"]
                c["chk"] = 0x47
            c["state"] = 16
            return 0x00, True
        if s == 18:
            c["flag"] = 0
            c["state"] = 0
            return c["chk"], False
        if s == 22:
            c["state"] = 0
            return 0x80, False
        c["state"] = 0
        return 0xFF, False

    @staticmethod
    def checksum(c):
        x = c["msb"] ^ c["lsb"]
        for v in c["data"]:
            x ^= v
        return x

    @staticmethod
    def copy_state(c):
        d = dict(c)
        d["data"] = bytearray(c["data"])
        return d

    # ---- routing ----
    def byte(self, b):
        if self.owner == "card":
            if self.card["state"] != 0 or b == 0x81:
                return self.card_byte(b)
            self.owner = None
            if b == 0x01:
                self.owner = "pad"
                return self.pad_byte(b)
            return 0xFF, False
        if self.owner == "pad":
            return self.pad_byte(b)
        if b == 0x81:
            self.card = self.copy_state(self.saved[self.port])
            self.card["state"] = 0  # a transaction set aside on this port is abandoned
            self.owner = "card"
            return self.card_byte(b)
        if b == 0x01:
            if self.card["state"] != 0:
                self.saved[self.mc_slot] = self.copy_state(self.card)
                self.card["state"] = 0
            self.owner = "pad"
            return self.pad_byte(b)
        self.card = self.copy_state(self.saved[self.port])
        if self.card["state"] != 0 and self.port == self.mc_slot:
            self.owner = "card"
            return self.card_byte(b)
        self.card["state"] = 0
        return 0xFF, False

    def deselect(self):
        if self.owner == "card":
            self.saved[self.mc_slot]["flag"] = self.card["flag"]
        self.card["state"] = 0
        for s in self.saved:
            s["state"] = 0
        self.pad_idle()
        self.owner = None


def main():
    port = Port()
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op == "cards":
            port.cards = [bytearray(blank_card()) if a == "blank" else None for a in args]
        elif op == "connect":
            port.pads[int(args[0])].connected = True
        elif op == "disconnect":
            pad = port.pads[int(args[0])]
            pad.connected = False
            pad.small = pad.large = 0
        elif op == "analog":
            pad = port.pads[int(args[0])]
            pad.analog = args[1] == "1"
            pad.request = None
            pad.sticks = [int(v, 16) for v in args[2:6]]
        elif op == "buttons":
            port.pads[int(args[0])].buttons = int(args[1], 16)
        elif op == "capable":
            pad = port.pads[int(args[0])]
            pad.capable = args[1] == "1"
            if not pad.capable:
                pad.config = False
                pad.small = pad.large = 0
        elif op == "legacy":
            port.legacy = args[0] == "1"
            for pad in port.pads:
                pad.config = False
        elif op == "request":
            pad = port.pads[int(args[0])]
            want = args[1] == "1"
            pad.request = None if pad.analog == want else want
        elif op == "select":
            port.port = int(args[0])
        elif op == "deselect":
            port.deselect()
        elif op == "x":
            words = []
            for h in args:
                ans, ack = port.byte(int(h, 16))
                words.append("%02X%s" % (ans, "+" if ack else "-"))
            out.append("x " + " ".join(words))
        elif op == "rumble":
            pad = port.pads[int(args[0])]
            on = pad.connected
            out.append("rumble %02X %02X" % (pad.small if on else 0, pad.large if on else 0))
        elif op == "frame":
            img = port.cards[int(args[0])]
            f = int(args[1])
            out.append("frame " + img[f * 128:f * 128 + 128].hex().upper())
        else:
            sys.exit("unknown line: " + line)
    print("\n".join(out))


if __name__ == "__main__":
    main()
