#!/usr/bin/env python3
"""Times loading and saving the largest word file against named peers, side by side in one run.

usage: words_peers.py BUILD_DIR
Loading is held against `sort -f -u` of the same file (C locale), in the order the program saves
and shuffled; saving against `cp` of the file. Prints medians and the ratios.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7
LOAD_RATIO = 0.5  # loading against sort -f -u of the same file
LOAD_MEMORY = 1.5  # peak memory of loading against the file's size


def met(ok):
    return "MET" if ok else "MISSED"


def timed(cmd, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=stdout, env=dict(os.environ, LC_ALL="C"))
    return time.perf_counter() - start


def median_of(fn):
    fn()  # one run to warm the caches, not counted
    return statistics.median(fn() for _ in range(RUNS))


def peak_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bench = os.path.join(build, "bin", "words_bench")
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        sorted_dir, shuffled_dir = os.path.join(tmp, "sorted"), os.path.join(tmp, "shuffled")
        os.mkdir(sorted_dir)
        os.mkdir(shuffled_dir)
        files = {"save order": os.path.join(sorted_dir, "words"),
                 "shuffled": os.path.join(shuffled_dir, "words")}
        subprocess.run([sys.executable, os.path.join(here, "make_words.py"),
                        files["save order"], files["shuffled"]], check=True)
        os.sync()  # so the files' write-back does not run during the timings
        size_kib = os.path.getsize(files["save order"]) / 1024
        failed = False
        for name, path in files.items():
            ours = median_of(lambda: timed([bench, "load", path]))
            peer = median_of(lambda: timed(["sort", "-f", "-u", path]))
            peak = peak_kib([bench, "load", path])
            ratio = ours / peer
            memory = peak / size_kib
            failed |= ratio > LOAD_RATIO or memory > LOAD_MEMORY
            print(f"load ({name}): {ours:.3f} s, sort -f -u {peer:.3f} s, ratio {ratio:.2f} "
                  f"(target <= {LOAD_RATIO:.2f}) {met(ratio <= LOAD_RATIO)}; peak memory {peak} KiB "
                  f"= {memory:.2f} x file size {size_kib:.0f} KiB (target <= {LOAD_MEMORY:.2f}) "
                  f"{met(memory <= LOAD_MEMORY)}")

        # Saving writes a new file and renames it over the old one; measured into a new file
        # and over an existing one, each against cp doing the same, for the dictionary as
        # loaded from either file (the items of a shuffled file lie scattered in memory).
        def save_once(source, out, fresh):
            if fresh and os.path.exists(out):
                os.unlink(out)
            run = subprocess.run([bench, "save", source, out], check=True,
                                 stdout=subprocess.PIPE, text=True)
            return float(run.stdout.strip().splitlines()[-1])

        def cp_once(out, fresh):
            if fresh and os.path.exists(out):
                os.unlink(out)
            return timed(["cp", files["save order"], out])

        for loaded in ("save order", "shuffled"):
          for case, fresh in (("into a new file", True), ("over an existing file", False)):
            out = os.path.join(tmp, "saved")
            ours = median_of(lambda: save_once(files[loaded], out, fresh))
            peer = median_of(lambda: cp_once(out + ".cp", fresh))
            with open(out, "rb") as a, open(files["save order"], "rb") as b:
                same = a.read() == b.read()
            ratio = ours / peer
            failed |= ratio > 2.0 or not same
            print(f"save (loaded {loaded}) {case}: {ours:.3f} s, cp {peer:.3f} s, "
                  f"ratio {ratio:.2f} (target <= 2.00) {met(ratio <= 2.0)}; saved file "
                  f"{'equals' if same else 'DIFFERS FROM'} the file in save order")
        if failed:
            print("words: a target above is missed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
