#!/usr/bin/env python3
"""Checks the manifest fixtures against independent readers and the manifest checking tool.

check_manifest_fixtures.py FIXTURES_DIR MOD_CHECK_TOOL

- Every fixture must parse with Python's tomllib, except syntax_error_* files, which must not.
- Each fixture is installed as <tmp>/pkg/manifest.toml with its "# file: NAME HEX" payloads; the
  tool must print "ok" for ok_* files and "<manifest path>: <message>" for the others.
- For ok_* files the tool's JSON dump must equal ok_*.json and agree with what tomllib reads
  from the manifest, key by key; overlay sizes and hashes must match hashlib over the payloads.
"""
import hashlib
import json
import pathlib
import re
import subprocess
import sys
import tempfile
import tomllib

SECTOR = {"disc_raw": 2352, "disc_user": 2048}


def header(text):
    """The leading "# " comment lines: (files {name: bytes}, exact message, mentioned part)."""
    files, exact, mentions = {}, None, None
    for line in text.splitlines():
        if not line.startswith("# "):
            break
        if line.startswith("# file: "):
            name, _, hexbytes = line[len("# file: "):].partition(" ")
            files[name] = bytes.fromhex(hexbytes)
        elif line.startswith("# error: "):
            exact = line[len("# error: "):]
        elif line.startswith("# error-mentions: "):
            mentions = line[len("# error-mentions: "):]
    return files, exact, mentions


def hex_bytes(text):
    return bytes.fromhex(re.sub(r"[_\s]", "", text)).hex()


def conditions(entry):
    out = dict(entry.get("when", {}))
    if entry.get("when_option"):
        out[entry["when_option"]] = entry["when_value"]
    return dict(sorted(out.items()))


def expect_equal(failures, where, got, want):
    if got != want:
        failures.append(f"{where}: reader has {got!r}, tomllib/hashlib say {want!r}")


def compare(doc, dump, pkg, files, failures):
    """Fields the manifest states directly, as tomllib reads them."""
    top = [("format_version", None), ("id", None), ("version", None), ("name", None),
           ("author", ""), ("description", ""), ("license", ""), ("source_url", ""),
           ("resolver", "declarative"), ("save_compatibility", "shared")]
    for key, default in top:
        expect_equal(failures, key, dump[key], doc.get(key, default))
    expect_equal(failures, "directory", dump["directory"], str(pkg))
    expect_equal(failures, "targets", dump["targets"],
                 [{"game_id": t["game_id"], "exe_sha256": t.get("exe_sha256", ""),
                   "disc_sha256": t.get("disc_sha256", "")} for t in doc["target"]])
    expect_equal(failures, "dependencies", dump["dependencies"],
                 [{"id": d["id"], "version": d.get("version", "*")}
                  for d in doc.get("dependency", [])])
    expect_equal(failures, "conflicts", dump["conflicts"], doc.get("conflicts", []))
    legacy = "feature" not in doc
    features = [{"id": "legacy", "name": doc["name"], "group": "General"}] if legacy else [
        {"id": f["id"], "name": f["name"], "group": f.get("group", "General")}
        for f in doc["feature"]]
    expect_equal(failures, "features", [{k: f[k] for k in ("id", "name", "group")}
                                        for f in dump["features"]], features)
    owner = (lambda e: "legacy") if legacy else (lambda e: e["feature"])

    options = []
    for o in doc.get("option", []):
        want = {"feature": owner(o), "id": o["id"], "label": o["label"], "type": o["type"]}
        if o["type"] == "integer":
            want["default_value"] = str(o["default"])
            want.update(min=o["min"], max=o["max"])
        elif o["type"] == "boolean":
            given = o.get("default", "false")
            # A TOML boolean and its text are the same default.
            want["default_value"] = ("true" if given else "false") if isinstance(given, bool) \
                else given if isinstance(given, str) else "false"
        else:
            want["default_value"] = o["default"]
            want["choices"] = [{"value": c["value"], "label": c["label"]} for c in o["choice"]]
        options.append(want)
    expect_equal(failures, "options",
                 [{k: d[k] for k in w} for d, w in zip(dump["options"], options)], options)
    expect_equal(failures, "option count", len(dump["options"]), len(options))

    patches = []
    for i, p in enumerate(doc.get("patch", [])):
        target = "disc_raw" if p["target"] == "disc" else p["target"]
        want = {"feature": owner(p), "target": target,
                "offset": p["address"] if target == "main_exe" else p["offset"],
                "expected": hex_bytes(p["expected"]),
                "replace": hex_bytes(p["replace"]) if "replace" in p else "",
                "conditions": conditions(p), "order": p.get("order", i)}
        if target != "main_exe":
            sector = SECTOR[target]
            if want["offset"] % sector + len(want["expected"]) // 2 > sector:
                failures.append(f"patch {i} crosses a sector and still reads")
        patches.append(want)
    expect_equal(failures, "patches",
                 [{k: d[k] for k in w} for d, w in zip(dump["patches"], patches)], patches)
    expect_equal(failures, "patch count", len(dump["patches"]), len(patches))

    overlays = []
    for i, o in enumerate(doc.get("overlay", [])):
        name = o["file"].replace("\\", "/")
        payload = files[name]
        if hashlib.sha256(payload).hexdigest() != o["sha256"]:
            failures.append(f"overlay {i}: the manifest's sha256 is not hashlib's")
        overlays.append({"feature": o["feature"], "target": o["target"], "offset": o["offset"],
                         "file": str(pkg / name), "sha256": hashlib.sha256(payload).hexdigest(),
                         "size": len(payload), "conditions": conditions(o),
                         "order": o.get("order", i)})
    expect_equal(failures, "overlays",
                 [{k: d[k] for k in w} for d, w in zip(dump["overlays"], overlays)], overlays)
    expect_equal(failures, "overlay count", len(dump["overlays"]), len(overlays))

    expect_equal(failures, "plugins", dump["plugins"],
                 [{"feature": p["feature"], "id": p["id"], "conditions": conditions(p),
                   "order": p.get("order", i)} for i, p in enumerate(doc.get("plugin", []))])
    expect_equal(failures, "derived discs",
                 [{k: d[k] for k in ("patch", "patch_sha256", "output_size", "conditions")}
                  for d in dump["derived_discs"]],
                 [{"patch": str(pkg / d["patch"].replace("\\", "/")),
                   "patch_sha256": d["patch_sha256"], "output_size": d["output_size"],
                   "conditions": conditions(d)} for d in doc.get("derived_disc", [])])


def run(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, text=True)
    return done.returncode, done.stdout


def main(argv):
    fixtures, tool = pathlib.Path(argv[1]), argv[2]
    paths = sorted(fixtures.glob("*.toml"))
    if not paths:
        print(f"no fixtures in {fixtures}", file=sys.stderr)
        return 1
    failed = 0
    for path in paths:
        name = path.name
        text = path.read_text(encoding="utf-8")
        files, exact, mentions = header(text)
        failures = []
        doc = None
        try:
            doc = tomllib.loads(text)
            if name.startswith("syntax_error_"):
                failures.append("tomllib reads it, but it is meant to be a syntax error")
        except tomllib.TOMLDecodeError as e:
            if not name.startswith("syntax_error_"):
                failures.append(f"tomllib does not read it: {e}")
        with tempfile.TemporaryDirectory() as tmp:
            pkg = pathlib.Path(tmp) / "pkg"
            pkg.mkdir()
            manifest = pkg / "manifest.toml"
            manifest.write_text(text, encoding="utf-8")
            for file_name, data in files.items():
                (pkg / file_name).parent.mkdir(parents=True, exist_ok=True)
                (pkg / file_name).write_bytes(data)
            code, out = run(tool, str(pkg))
            if name.startswith("ok_"):
                if (code, out) != (0, "ok\n"):
                    failures.append(f"the tool says {out!r} (exit {code})")
                code, out = run(tool, "--dump", str(manifest))
                golden = path.with_suffix(".json").read_text(encoding="utf-8")
                if out.replace(str(pkg), "{dir}") != golden:
                    failures.append("the dump differs from " + path.with_suffix(".json").name)
                if out != json.dumps(json.loads(out), indent=2, ensure_ascii=False) + "\n":
                    failures.append("the dump is not laid out as Python's json writes it")
                if doc is not None:
                    compare(doc, json.loads(out), pkg, files, failures)
            else:
                prefix = f"{manifest}: "
                if code != 1 or not out.startswith(prefix):
                    failures.append(f"the tool says {out!r} (exit {code})")
                elif exact is not None and out != prefix + exact.replace("{dir}", str(pkg)) + "\n":
                    failures.append(f"the tool says {out!r}, the fixture expects {exact!r}")
                elif mentions is not None and mentions not in out:
                    failures.append(f"the tool says {out!r}, which does not mention {mentions!r}")
        for failure in failures:
            print(f"{name}: {failure}", file=sys.stderr)
        failed += bool(failures)
    print(f"{len(paths)} fixtures checked, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
