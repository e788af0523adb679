"""The product's build folder that the setup host's rebuild test builds into, as a developer leaves
one: the program configured from this source tree with the test build's compiler and flags and
built, with the game unit the build itself generates. It lies beside the test build (at the same
depth below the source tree, so the compiler cache, which keys on paths relative to the source
tree, hands back the test build's objects), and each run takes back the unit a previous rebuild
named, so a rebuild always starts from the build's own unit.

usage: make_product_tree.py SOURCE_DIR PRODUCT_DIR JOBS [cmake -D options...]
"""
import os
import subprocess
import sys
import time


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, product, jobs = argv[1], argv[2], argv[3]
    options = argv[4:]
    env = dict(os.environ)
    env["CCACHE_BASEDIR"] = source
    env["CCACHE_NOHASHDIR"] = "1"
    started = time.monotonic()
    configure = ["cmake", "-S", source, "-B", product, "-G", "Ninja", "-DCORVANE_TESTS=OFF",
                 "-DCORVANE_GAME_UNIT="] + options
    if subprocess.run(configure, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        print("make_product_tree: configuring %s failed" % product, file=sys.stderr)
        return 1
    build = ["cmake", "--build", product, "--target", "corvane", "-j", jobs]
    r = subprocess.run(build, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout[-20000:], r.stderr[-20000:], file=sys.stderr)
        print("make_product_tree: building %s failed" % product, file=sys.stderr)
        return 1
    print("make_product_tree: %s ready in %.1f s" % (product, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
