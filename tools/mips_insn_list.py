"""The runtime's instruction list, read for the generators.

core/cpu/mips_insn_list.h is the one list of the R3000A instructions the runtime runs: the
executor's cases and the decoded blocks are expanded from its rows by the C++ preprocessor, and
the generators read the same rows here, with each row's encoding from the enumerators of
platform/mips_isa.h. A row keeps the list's group ("alu", "alu_trap", "branch", "other") and its
fields; `render` writes a row's C expression with the operands the generator names.
"""
import os
import re

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
LIST_PATH = os.path.join("core", "cpu", "mips_insn_list.h")
ISA_PATH = os.path.join("platform", "mips_isa.h")

# The list's macros, each with its row's fields after (field, name, format).
GROUPS = (
    ("alu", "MIPS_INSNS_ALU", ("tracked", "value")),
    ("alu_trap", "MIPS_INSNS_ALU_TRAP", ("tracked", "value", "overflows")),
    ("branch", "MIPS_INSNS_BRANCH", ("taken",)),
    ("other", "MIPS_INSNS_OTHER", ("doc",)),
)
FIELDS = ("OP", "FN", "RI")
FORMATS = ("R", "SH", "SHV", "IS", "IZ", "IU", "B", "J", "JR", "MD", "HL", "M", "S", "C")


class ListError(Exception):
    pass


class Row:
    __slots__ = ("group", "field", "name", "fmt", "code", "tracked", "value", "overflows",
                 "taken", "doc")

    def __init__(self, group, field, name, fmt, code, extra):
        self.group = group
        self.field = field
        self.name = name
        self.fmt = fmt
        self.code = code
        self.tracked = self.value = self.overflows = self.taken = self.doc = None
        for key, text in extra.items():
            setattr(self, key, text)
        if self.tracked is not None:
            self.tracked = int(self.tracked)
        if self.doc is not None:
            self.doc = self.doc[1:-1]

    def __repr__(self):
        return "Row(%s %s %s 0x%02X)" % (self.field, self.name, self.fmt, self.code)


def _macro_bodies(text):
    """Each #define's name and body, its continuation lines joined and comments dropped."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = text.replace("\\\n", " ")
    bodies = {}
    for m in re.finditer(r"^#define\s+(\w+)\(\w+(?:,\s*\w+)*\)(.*)$", text, flags=re.M):
        bodies[m.group(1)] = m.group(2)
    return bodies


def _outside_strings(text, start=0):
    """(index, character, bracket depth after it) of each character outside string literals."""
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c == '"':
            i = text.index('"', i + 1)
        elif c in "()":
            depth += 1 if c == "(" else -1
        yield i, c, depth
        i += 1


def _split_args(text):
    """A macro call's arguments: commas inside brackets or string literals do not split."""
    args, start = [], 0
    for i, c, depth in _outside_strings(text):
        if c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
    args.append(text[start:].strip())
    return args


def _rows_of(body, macro):
    """The X(...) calls of one row macro's body, which holds nothing else."""
    rows, i = [], 0
    while body[i:].strip():
        m = re.compile(r"\s*X\s*").match(body, i)
        if m is None or body[m.end():m.end() + 1] != "(":
            raise ListError("%s holds more than its rows: %r" % (macro, body[i:].strip()[:60]))
        end = next((j for j, c, depth in _outside_strings(body, m.end()) if depth == 0), None)
        if end is None:
            raise ListError("%s: a row's bracket is not closed" % macro)
        rows.append(_split_args(body[m.end() + 1:end]))
        i = end + 1
    return rows


def _enumerators(text):
    """Every MIPS_<what> = value of the vocabulary, by <what> (OP_LUI, FN_SLL, COP_MF, ...)."""
    values = {}
    for m in re.finditer(r"\bMIPS_(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)", text):
        values[m.group(1)] = int(m.group(2), 0)
    return values


def parse(list_text, isa_text):
    """The list's rows in its order; a row it cannot read is an error, not a row left out."""
    bodies = _macro_bodies(list_text)
    codes = _enumerators(isa_text)
    rows = []
    for group, macro, extra_names in GROUPS:
        if macro not in bodies:
            raise ListError("the list defines no %s" % macro)
        for args in _rows_of(bodies[macro], macro):
            if len(args) != 3 + len(extra_names):
                raise ListError("%s: row %r has %d fields, not %d" %
                                (macro, args, len(args), 3 + len(extra_names)))
            field, name, fmt = args[:3]
            if field not in FIELDS or fmt not in FORMATS:
                raise ListError("%s: row %s has field %s and format %s" % (macro, name, field, fmt))
            if field + "_" + name not in codes:
                raise ListError("%s: no enumerator MIPS_%s_%s in %s" % (macro, field, name,
                                                                        ISA_PATH))
            rows.append(Row(group, field, name, fmt, codes[field + "_" + name],
                            dict(zip(extra_names, args[3:]))))
    seen = set()
    for r in rows:
        if r.name in seen or (r.field, r.code) in seen:
            raise ListError("%s appears twice in the list" % r.name)
        seen |= {r.name, (r.field, r.code)}
    return rows


def _read(path):
    with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
        return f.read()


ROWS = parse(_read(LIST_PATH), _read(ISA_PATH))
# The vocabulary's other names: coprocessor sub-operations, COP0 registers and commands.
ISA = _enumerators(_read(ISA_PATH))
BY_NAME = {r.name: r for r in ROWS}
_BY_CODE = {(r.field, r.code): r for r in ROWS}


def code(name):
    """A listed instruction's value of the field that selects it."""
    return BY_NAME[name].code


def codes(rows):
    return {r.code for r in rows}


def decode(op, funct, rt):
    """The row an instruction's fields select, or None for an encoding the list does not hold."""
    if op == 0:
        return _BY_CODE.get(("FN", funct))
    if op == 1:
        return _BY_CODE.get(("RI", rt))
    return _BY_CODE.get(("OP", op))


_TOKEN = re.compile(r"\s*(0[xX][0-9A-Fa-f]+[uUlL]*|\d+[uUlL]*|[A-Za-z_]\w*|<<|>>|<=|>=|==|!=|"
                    r"&&|\|\||[-+*/%&|^~!<>?:(),])")
_BINARY = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+", "-", "*", "/", "%", "&", "|",
           "^", "<", ">", "?", ":"}


def render(expr, operands):
    """The C text of a row's expression with its operand names (x, y, k, sa) replaced by the
    texts given, binary operators spaced and nothing else: the list's own spacing is whatever
    the formatter left in a macro argument."""
    tokens, i = [], 0
    while i < len(expr):
        m = _TOKEN.match(expr, i)
        if m is None:
            if expr[i:].strip() == "":
                break
            raise ListError("cannot read %r in expression %r" % (expr[i:], expr))
        tokens.append(m.group(1))
        i = m.end()
    out = []
    prev = None
    for t in tokens:
        unary_place = prev is None or prev in _BINARY or prev in ("(", ",")
        if t in _BINARY and not unary_place:
            out.append(" %s " % t)
        elif t == ",":
            out.append(", ")
        else:
            out.append(operands.get(t, t))
        prev = t
    return "".join(out)
