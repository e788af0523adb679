"""The SDK command line's build steps, as the deferred rebuild runs them after the setup host has
exited: `ensure-toolchain` and `rebuild`. Here the system's own cmake and C++ compiler build the
product; no portable toolchain is downloaded.

    gen_game_unit.py ensure-toolchain --project-root DIR
    gen_game_unit.py rebuild --project-root DIR --config GAME_TOML --build-dir DIR --target NAME
                     --exe-basename NAME [--no-pgo] [--prune-after WHAT]

`rebuild` builds the product with the project's generated game unit compiled in: a build folder
that cmake already configured is configured again with the unit named and built, so only the
unit compiles and the product links again; a missing one is configured from this SDK first.
Exit codes: 0 built, 1 any failure (said on standard error).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

SDK_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def say(text):
    print("rebuild: %s" % text, flush=True)


def complain(prog, text):
    print("%s: %s" % (prog, text), file=sys.stderr, flush=True)
    return 1


def runs(tool):
    try:
        return subprocess.run([tool, "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def missing_tools():
    """What the system lacks to build the product: a list of texts, empty when nothing."""
    missing = []
    cmake = shutil.which("cmake")
    if cmake is None or not runs(cmake):
        missing.append("cmake (install the cmake package)")
    compilers = [shutil.which(name) for name in ("c++", "g++", "clang++")]
    if not any(c is not None and runs(c) for c in compilers):
        missing.append("a C++ compiler (install g++ or clang)")
    return missing


def ensure_toolchain_command(argv):
    ap = argparse.ArgumentParser(prog="gen_game_unit.py ensure-toolchain")
    ap.add_argument("--project-root", required=True)
    ap.parse_args(argv)
    missing = missing_tools()
    if missing:
        return complain("ensure-toolchain", "the system lacks %s" % " and ".join(missing))
    print("ensure-toolchain: the system's cmake and C++ compiler serve", flush=True)
    return 0


def cache_home(build_dir):
    """The source folder a configured build folder was made from; None when not configured."""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    try:
        with open(cache, "r", encoding="utf-8", errors="replace") as fh:
            for line in fh:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        return None
    return ""


def run_step(what, argv, env):
    say("%s: %s" % (what, " ".join(argv)))
    return subprocess.run(argv, env=env).returncode == 0


def rebuild_command(argv, read_project, project_error):
    """`read_project` reads a game.toml into the generator's project (its out_dir and out_stem
    name the unit); it raises OSError or `project_error`."""
    ap = argparse.ArgumentParser(prog="gen_game_unit.py rebuild")
    ap.add_argument("--project-root", required=True)
    ap.add_argument("--config", required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--target", required=True)
    ap.add_argument("--exe-basename", required=True)
    ap.add_argument("--no-pgo", action="store_true")
    # The build's objects are kept whatever is asked: they are what lets the next rebuild
    # compile only the generated unit.
    ap.add_argument("--prune-after")
    ap.add_argument("--disc")
    ap.add_argument("--force-pgo", action="store_true")
    ap.add_argument("--pgo-video", action="store_true")
    args = ap.parse_args(argv)
    if args.force_pgo:
        return complain("rebuild", "profile-guided builds are not offered on this system")
    started = time.monotonic()
    config = args.config if os.path.isabs(args.config) else os.path.join(args.project_root,
                                                                         args.config)
    try:
        project = read_project(config)
    except (OSError, project_error) as e:
        return complain("rebuild", str(e))
    unit = os.path.join(project.out_dir, project.out_stem + ".cpp")
    if not os.path.isfile(unit):
        return complain("rebuild", "the project holds no generated unit %s: generate it first"
                        % unit)
    missing = missing_tools()
    if missing:
        return complain("rebuild", "the system lacks %s" % " and ".join(missing))
    build = os.path.abspath(args.build_dir)
    env = dict(os.environ)
    # Paths relative to the SDK, so build folders of one SDK share the compiler cache's entries.
    env.setdefault("CCACHE_BASEDIR", SDK_ROOT)
    env.setdefault("CCACHE_NOHASHDIR", "1")
    home = cache_home(build)
    unit_option = "-DCORVANE_GAME_UNIT=" + os.path.abspath(unit)
    if home:
        if os.path.realpath(home) != os.path.realpath(SDK_ROOT):
            return complain("rebuild", "%s was configured from %s, not from this SDK (%s)"
                            % (build, home, SDK_ROOT))
        configure = ["cmake", unit_option, build]
    else:
        configure = ["cmake", "-S", SDK_ROOT, "-B", build, "-DCORVANE_TESTS=OFF", unit_option]
        if shutil.which("ninja"):
            configure[1:1] = ["-G", "Ninja"]
    if not run_step("configure", configure, env):
        return complain("rebuild", "configuring %s failed (see above)" % build)
    command = ["cmake", "--build", build, "--target", args.target]
    jobs = os.environ.get("CORVANE_JOBS", "")
    if jobs.isdigit() and int(jobs) > 0:
        command += ["-j", jobs]
    if not run_step("build", command, env):
        return complain("rebuild", "building %s failed (see above)" % args.target)
    product = os.path.join(build, args.exe_basename)
    if not os.access(product, os.X_OK):
        return complain("rebuild", "the build made no %s" % product)
    say("built %s in %.1f s" % (product, time.monotonic() - started))
    return 0
