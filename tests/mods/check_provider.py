#!/usr/bin/env python3
"""The launcher's mod provider from C.

Record layouts: ctypes lays the same records out by the platform's C rules, independently of our
headers. Slots: a C program drives every slot over a store whose manifests are written here and
whose archive is made by zipfile; what it prints is checked against those manifests.
"""
import ctypes as C
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

TOOL = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def chars(n):
    return C.c_char * n


class AuthorLink(C.Structure):
    _fields_ = [("name", chars(64)), ("url", chars(256))]


class Package(C.Structure):
    _fields_ = [("id", chars(96)), ("version", chars(32)), ("name", chars(128)),
                ("author", chars(96)), ("author_links", AuthorLink * 8),
                ("author_link_count", C.c_int32), ("description", chars(512)),
                ("license", chars(64)), ("source_name", chars(128)), ("source_url", chars(256)),
                ("diagnostic", chars(256)), ("enabled", C.c_int32), ("option_count", C.c_int32),
                ("removable", C.c_int32), ("has_diagnostic", C.c_int32)]


class Option(C.Structure):
    _fields_ = [("id", chars(96)), ("label", chars(128)), ("description", chars(512)),
                ("group", chars(96)), ("value", chars(128)), ("default_value", chars(128)),
                ("kind", C.c_int32), ("min", C.c_int64), ("max", C.c_int64),
                ("step", C.c_int64), ("choice_count", C.c_int32), ("disabled", C.c_int32)]


class Choice(C.Structure):
    _fields_ = [("value", chars(128)), ("label", chars(128))]


class Version(C.Structure):
    _fields_ = [("version", chars(32)), ("selected", C.c_int32), ("removable", C.c_int32)]


class Feature(C.Structure):
    _fields_ = [("id", chars(96)), ("package_id", chars(96)), ("package_version", chars(32)),
                ("package_name", chars(128)), ("name", chars(128)), ("author", chars(96)),
                ("author_links", AuthorLink * 8), ("author_link_count", C.c_int32),
                ("description", chars(512)), ("source_name", chars(128)),
                ("source_url", chars(256)), ("group", chars(96)), ("diagnostic", chars(256)),
                ("enabled", C.c_int32), ("option_count", C.c_int32),
                ("has_diagnostic", C.c_int32), ("camera_controls", C.c_int32),
                ("hidden_when_disabled", C.c_int32)]


class Diagnostic(C.Structure):
    _fields_ = [("severity", C.c_int32), ("subject", chars(192)), ("message", chars(512)),
                ("other_package", chars(96)), ("other_feature", chars(96))]


class Resource(C.Structure):
    _fields_ = [("id", chars(96)), ("label", chars(128)), ("description", chars(512)),
                ("path", chars(1024)), ("status", chars(256)), ("file_patterns", chars(128)),
                ("file_description", chars(128)), ("required", C.c_int32),
                ("available", C.c_int32), ("format", chars(64))]


SLOTS = ["user", "package_count", "package_get", "option_get", "choice_get", "version_count",
         "version_get", "install", "remove", "enable", "select", "set_option", "commit", "error",
         "feature_count", "feature_get", "feature_option_get", "feature_choice_get",
         "feature_enable", "feature_set_option", "diagnostic_count", "diagnostic_get",
         "package_extension", "package_picker_label", "commit_netplay",
         "feature_resource_count", "feature_resource_get", "feature_resource_set_path"]


class Provider(C.Structure):
    _fields_ = [(name, C.c_void_p) for name in SLOTS]


RECORDS = {"RecompLauncherCModAuthorLink": AuthorLink, "RecompLauncherCModPackage": Package,
           "RecompLauncherCModOption": Option, "RecompLauncherCModChoice": Choice,
           "RecompLauncherCModVersion": Version, "RecompLauncherCModFeature": Feature,
           "RecompLauncherCModDiagnostic": Diagnostic, "RecompLauncherCModResource": Resource,
           "struct RecompLauncherCModProvider": Provider}

out = subprocess.run([TOOL, "layout"], capture_output=True, text=True, check=True).stdout
seen = 0
for line in out.splitlines():
    parts = line.split(" ")
    kind, name, value = parts[0], " ".join(parts[1:-1]), parts[-1]
    if kind == "sizeof":
        record = RECORDS[name]
        check(C.sizeof(record) == int(value), "size of %s: %s" % (name, value))
    else:
        rec, field = name.rsplit(".", 1)
        check(getattr(RECORDS[rec], field).offset == int(value),
              "offset of %s: %s" % (name, value))
    seen += 1
check(seen >= 40, "layout lines printed: %d" % seen)
check(C.sizeof(Provider) == 28 * C.sizeof(C.c_void_p), "28 pointer-sized slots")

# --- the slots ---------------------------------------------------------------------------------

HEAD = 'format_version = %d\nid = "%s"\nversion = "%s"\nname = "%s"\n'
TARGET = '\n[[target]]\ngame_id = "SLUS-00001"\n'


def feat_manifest(version):
    return (HEAD % (5, "a.feat", version, "Feature pack") +
            'author = "Ann"\nlicense = "MIT"\ndescription = "Two features"\n'
            'author_link = [{ name = "Site", url = "https://example.org/ann" }]\n' + TARGET +
            '\n[[feature]]\nid = "main"\nname = "Main"\ndefault_enabled = true\ngroup = "Look"\n'
            '\n[[feature]]\nid = "extra"\nname = "Extra"\nauthor = "Bob"\n'
            '\n[[option]]\nfeature = "main"\nid = "mode"\nlabel = "Mode"\ntype = "choice"\n'
            'default = "a"\nchoice = [{ value = "a", label = "Alpha" }, '
            '{ value = "b", label = "Beta" }]\n'
            '\n[[option]]\nfeature = "main"\nid = "turbo"\nlabel = "Turbo"\ntype = "boolean"\n'
            'default = "false"\n'
            '\n[[option]]\nfeature = "main"\nid = "speed"\nlabel = "Speed"\ntype = "integer"\n'
            'min = 1\nmax = 8\nstep = 1\ndefault = 2\ndisabled_by = "turbo"\n'
            '\n[[option]]\nfeature = "extra"\nid = "mode"\nlabel = "Extra mode"\n'
            'type = "boolean"\ndefault = "true"\n'
            '\n[[resource]]\nfeature = "main"\nid = "art"\nlabel = "Artwork"\nrequired = true\n'
            'file_patterns = "*.png"\n'
            '\n[[patch]]\nfeature = "main"\ntarget = "main_exe"\naddress = 0x80010000\n'
            'expected = "00"\nreplace = "01"\n')


CLASH = (HEAD % (5, "b.clash", "2.0.0", "Clash") + TARGET +
         '\n[[feature]]\nid = "x"\nname = "X"\ndefault_enabled = true\n'
         '\n[[patch]]\nfeature = "x"\ntarget = "main_exe"\naddress = 0x80010000\n'
         'expected = "00"\nreplace = "02"\n')
LEGACY = (HEAD % (1, "l.legacy", "0.1.0", "Legacy") + TARGET +
          '\n[[option]]\nid = "level"\nlabel = "Level"\ntype = "integer"\nmin = 1\nmax = 9\n'
          'default = 1\n')

work = tempfile.mkdtemp(prefix="corvane-provider-")
try:
    root = os.path.join(work, "mods")
    for pid, version, text in [("a.feat", "1.0.0", feat_manifest("1.0.0")),
                               ("a.feat", "1.1.0", feat_manifest("1.1.0")),
                               ("b.clash", "2.0.0", CLASH)]:
        d = os.path.join(root, "packages", pid, version)
        os.makedirs(d)
        open(os.path.join(d, "manifest.toml"), "w").write(text)
    archive = os.path.join(work, "legacy.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("manifest.toml", LEGACY)
    disc = os.path.join(work, "disc.bin")
    open(disc, "wb").write(bytes(2352 * 4))
    art = os.path.join(work, "art.png")
    open(art, "wb").write(b"\x89PNG")
    r = subprocess.run([TOOL, "drive", root, archive, disc, art], capture_output=True, text=True)
    check(r.returncode == 0, "drive ran: " + r.stdout + r.stderr)
    got = {}
    for line in r.stdout.splitlines():
        if "=" in line and not line.startswith("corvane:"):
            k, v = line.split("=", 1)
            got[k] = v
    want = {
        "texts": "1|1|1",
        "start.package_count": "2",
        # Packages in id order, the selected (highest) version; "main" is on by default.
        "start.package.a.feat": "1.1.0|Feature pack|Ann|1|https://example.org/ann|MIT|"
                                "Two features|1|4|0|0|0",
        "start.package.b.clash": "2.0.0|Clash||0||||1|0|0|0|0",
        "start.package_get.2": "0",
        "install.bad": "0|1",
        "install": "1|",
        "installed.package_count": "3",
        "installed.package.l.legacy": "0.1.0|Legacy||0||||0|1|1|0|0",
        "enable": "1",
        "set_option": "1",
        "set_option.bad": "0|1",
        "legacy.option.l.legacy.level": "3|1|2|1|9|1|0|0",
        # Versions in byte order of their texts.
        "before.version_count.a.feat": "2",
        "before.version.a.feat.0": "1.0.0|0|1",
        "before.version.a.feat.1": "1.1.0|1|0",
        "select": "1",
        "selected.version.a.feat.0": "1.0.0|1|0",
        "selected.version.a.feat.1": "1.1.0|0|1",
        "feat.option.a.feat.mode": "a|a|1|0|0|1|2|0",
        "feat.choice.a.feat.mode.0": "1|a|Alpha",
        "feat.choice.a.feat.mode.1": "1|b|Beta",
        "feat.option.a.feat.turbo": "false|false|0|0|0|1|0|0",
        "feat.option.a.feat.speed": "2|2|2|1|8|1|0|0",
        # Package-wide listing: every option of every feature (the later "mode", the boolean
        # of "extra", is the line kept); a choice is found by option id alone, so the choices
        # of "mode" are those of the first feature's option.
        "all.option.a.feat.mode": "true|true|0|0|0|1|0|0",
        "all.choice.a.feat.mode.1": "1|b|Beta",
        "all.option.a.feat.speed": "2|2|2|1|8|1|0|0",
        "feature_set_option": "1",
        # The boolean named by disabled_by is on: the option is greyed out.
        "turbo.option.a.feat.turbo": "true|false|0|0|0|1|0|0",
        "turbo.option.a.feat.speed": "2|2|2|1|8|1|0|1",
        "unset.resource_count": "1",
        "unset.resource.art": "Artwork|Not selected||1|0|file|*.png",
        "set_path.missing": "0",
        "set_path": "1",
        "set.resource.art": "Artwork|Selected|%s|1|1|file|*.png" % art,
        "uncommitted.feature_count": "4",
        "uncommitted.feature.0": "a.feat/main|1.0.0|Main|Ann|Look|1|3|0|0|0",
        "uncommitted.feature.1": "a.feat/extra|1.0.0|Extra|Bob|General|0|1|0|0|0",
        "uncommitted.feature.2": "b.clash/x|2.0.0|X||General|1|0|0|0|0",
        "uncommitted.feature.3": "l.legacy/%s|0.1.0|" % "",
        "uncommitted.diagnostic_count.a.feat/main": "0",
        "clash.feature.0": "a.feat/main|1.0.0|Main|Ann|Look|1|3|1|0|0",
        "clash.diagnostic_count.a.feat/main": "1",
        "clash.diagnostic_count.b.clash/x": "1",
        "feature_enable": "1",
        "resolved.diagnostic_count.a.feat/main": "0",
        "resolved.feature.2": "b.clash/x|2.0.0|X||General|0|0|0|0|0",
        "commit": "1|",
        "remove.enabled": "0|1",
        "remove": "1",
        "removed.version_count.a.feat": "1",
        "netplay": "1|",
        "nulls": "00000000",
    }
    for key, value in want.items():
        if key == "uncommitted.feature.3":
            check(got.get(key, "").startswith("l.legacy/") and "|0.1.0|" in got.get(key, ""),
                  "%s: %r" % (key, got.get(key)))
            continue
        check(got.get(key) == value, "%s: got %r, want %r" % (key, got.get(key), value))
    # The clash names the byte on both sides, each pointing at the other.
    a = got.get("clash.diagnostic.a.feat/main.0", "").split("|")
    b = got.get("clash.diagnostic.b.clash/x.0", "").split("|")
    check(len(a) == 4 and a[0] == "2" and a[2] == "b.clash/x" and a[3] == "1",
          "diagnostic seen from a.feat: %r" % a)
    check(len(b) == 4 and b[0] == "2" and b[2] == "a.feat/main" and b[1] == a[1],
          "diagnostic seen from b.clash: %r" % b)
    check(got.get("commit.clash", "").startswith("0|") and len(got["commit.clash"]) > 2,
          "a plan that does not resolve is not committed: %r" % got.get("commit.clash"))
    # The commit saved the selection.
    check(os.path.isfile(os.path.join(root, "state.toml")), "selection saved by the commit")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    sys.exit(1)
print("ok")
