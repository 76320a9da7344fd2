#!/usr/bin/env python3
"""Times the commands of bench/run-compare.sh in turn (one run of each, then
the next round), and prints medians, ratios and the peak memory of each
(the largest resident set of the process, from GNU time; the wall time is
measured here, to the millisecond), then the README's sentences.

Every run is checked: its exit code against the one the command gives on
success, and what it wrote against the payload (every file, byte for byte;
the write floor's files, whose bytes are fixed, by name and size). A run
that fails either check fails the benchmark, so no failure is timed as a
success.

    compare.py WORK RUNS SEVENZIP WRITE_FLOOR
"""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time

work, runs, sevenzip, floor = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
prefix = os.environ["WINEPREFIX"]


def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def out(name):
    return os.path.join(work, "out-" + name)


def fresh(name):
    path = out(name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


no_display = dict(os.environ)
no_display.pop("DISPLAY", None)


def run(command, env=None):
    """Exit code, wall time in seconds and peak resident memory in MiB of one run.

    The memory comes from GNU time, which forks from a small process: a child
    forked from this one would count this one's memory as its own."""
    report = os.path.join(work, "run.time")
    start = time.perf_counter()
    code = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=env, check=False).returncode
    seconds = time.perf_counter() - start
    with open(report) as f:
        kib = int(f.read().split()[-1])
    return code, seconds, kib / 1024.0


def tree(root):
    """Relative path (with '/') -> size of every file below root."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, root).replace(os.sep, "/")] = os.path.getsize(path)
    return files


def manifest_tree(name):
    files = {}
    with open(os.path.join(work, name + ".manifest")) as f:
        for line in f:
            if line.strip():
                size, relative = line.rstrip("\n").split("\t")
                files[relative.replace("\\", "/")] = int(size)
    return files


def same_as_payload(payload):
    """A check: the folder holds exactly the payload's files, byte for byte."""
    expected = tree(os.path.join(work, payload))

    def check(folder):
        got = tree(folder)
        if got != expected:
            missing = sorted(set(expected) - set(got))[:3]
            extra = sorted(set(got) - set(expected))[:3]
            sizes = sorted(k for k in set(got) & set(expected) if got[k] != expected[k])[:3]
            return "files differ (missing %s, extra %s, sizes %s)" % (missing, extra, sizes)
        for relative in expected:
            if not filecmp.cmp(os.path.join(work, payload, relative),
                               os.path.join(folder, relative), shallow=False):
                return "content differs: " + relative
        return None
    return check


def same_names_and_sizes(payload):
    """A check for the write floor: the payload's files, sizes alike (bytes are fixed)."""
    expected = manifest_tree(payload)

    def check(folder):
        return None if tree(folder) == expected else "files or sizes differ from the manifest"
    return check


def setup_ran(report):
    def check(_):
        try:
            with open(report, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return "the setup utility did not run (no report)"
        return None if lines and lines[-1] == "end" else "the setup utility's report is incomplete"
    return check


def nothing_made(folder):
    def check(_):
        return "the missing folder was made" if os.path.exists(folder) else None
    return check


def remove_nsis_out():
    shutil.rmtree(os.path.join(prefix, "drive_c", "nsis-out"), ignore_errors=True)


def remove_report(report):
    def prepare():
        if os.path.exists(report):
            os.remove(report)
    return prepare


def worker_count():
    with open(os.path.join(work, "workers.txt"), "w") as f:
        subprocess.run(["wine", floor, "--workers"], stdin=subprocess.DEVNULL, stdout=f,
                       stderr=subprocess.DEVNULL, check=True)
    with open(os.path.join(work, "workers.txt")) as f:
        return int(f.read().split()[0])


WORKERS = worker_count()
REPORT = os.path.join(work, "setup-report.txt")
os.environ["RYX_SETUP_REPORT"] = winpath(REPORT)
no_display["RYX_SETUP_REPORT"] = winpath(REPORT)
NSIS_OUT = os.path.join(prefix, "drive_c", "nsis-out")
MISSING = out("missing")
# What each program answers when it did its work here: the stub's
# "/extract:" ends with 1 when it extracted and with 0 when it did not (so
# into a folder that is not there, which opens the directory and stops); the
# tiny package's utility exits with 1 (RYX_SETUP_EXIT), which the stub's
# silent install passes on.
EXTRACT_OK = 1
MISSING_OK = 0
TINY_OK = 1


# Each: label, group, preparation, command, environment, exit code, check of
# the folder it wrote.
def commands():
    ref = os.path.join(work, "reference.exe")
    small = os.path.join(work, "small.exe")
    nsis = os.path.join(work, "nsis-reference.exe")
    ref_manifest = winpath(os.path.join(work, "reference.manifest"))
    small_manifest = winpath(os.path.join(work, "small.manifest"))
    full = same_as_payload("reference")
    sized = same_names_and_sizes("reference")
    return [
        ("ryx /extract: (Wine)", "reference", lambda: fresh("ryx"),
         ["wine", ref, "/extract:" + winpath(out("ryx"))], None, EXTRACT_OK, (out("ryx"), full)),
        ("NSIS zlib level 9, not solid (Wine)", "reference", remove_nsis_out,
         ["wine", nsis, "/S"], None, 0, (NSIS_OUT, full)),
        ("NSIS the same, /NCRC (Wine)", "reference", remove_nsis_out,
         ["wine", nsis, "/S", "/NCRC"], None, 0, (NSIS_OUT, full)),
        ("write floor, %d threads (Wine)" % WORKERS, "reference", lambda: fresh("floor-n"),
         ["wine", floor, ref_manifest, winpath(out("floor-n")), "0"], None, 0,
         (out("floor-n"), sized)),
        ("write floor, 1 thread (Wine)", "reference", lambda: fresh("floor-1"),
         ["wine", floor, ref_manifest, winpath(out("floor-1")), "1"], None, 0,
         (out("floor-1"), sized)),
        ("Info-ZIP unzip (native)", "reference", lambda: fresh("unzip"),
         ["unzip", "-q", "-o", ref, "-d", out("unzip")], None, 0, (out("unzip"), full)),
        ("bsdtar (native)", "reference", lambda: fresh("bsdtar"),
         ["bsdtar", "-xf", ref, "-C", out("bsdtar")], None, 0, (out("bsdtar"), full)),
        ("7-Zip (native)", "reference", lambda: fresh("7z"),
         [sevenzip, "x", "-y", "-bd", "-o" + out("7z"), ref], None, 0, (out("7z"), full)),
        ("ryx silent install, tiny (Wine, no display)", "tiny", remove_report(REPORT),
         ["wine", os.path.join(work, "tiny.exe"), "/s"], no_display, TINY_OK,
         (None, setup_ran(REPORT))),
        ("NSIS same work (Wine, no display)", "tiny", remove_report(REPORT),
         ["wine", os.path.join(work, "nsis-tiny.exe"), "/S"], no_display, 0,
         (None, setup_ran(REPORT))),
        ("NSIS empty installer (Wine, no display)", "tiny", lambda: None,
         ["wine", os.path.join(work, "nsis-empty.exe"), "/S"], no_display, 0, None),
        ("ryx /extract: 50,000 files (Wine)", "small", lambda: fresh("small-ryx"),
         ["wine", small, "/extract:" + winpath(out("small-ryx"))], None, EXTRACT_OK,
         (out("small-ryx"), same_as_payload("small"))),
        ("write floor, 50,000 files, %d threads (Wine)" % WORKERS, "small",
         lambda: fresh("small-floor"),
         ["wine", floor, small_manifest, winpath(out("small-floor")), "0"], None, 0,
         (out("small-floor"), same_names_and_sizes("small"))),
        ("ryx directory open, 65,535 entries", "open", lambda: None,
         ["wine", os.path.join(work, "entries.exe"), "/extract:" + winpath(MISSING)], None,
         MISSING_OK, (None, nothing_made(MISSING))),
        ("ryx directory open, tiny package", "open", lambda: None,
         ["wine", os.path.join(work, "tiny.exe"), "/extract:" + winpath(MISSING)], None,
         MISSING_OK, (None, nothing_made(MISSING))),
    ]


# The first of each group is the stub; ratios are against it (time / ryx).
table = commands()
times = {c[0]: [] for c in table}
peaks = {c[0]: [] for c in table}
shutil.rmtree(MISSING, ignore_errors=True)
failures = []
for round_ in range(runs + 1):
    for label, group, prepare, command, env, expected, check in table:
        prepare()
        # The previous command's writes reach the disk first: none pays for
        # another's.
        os.sync()
        time.sleep(0.5)
        code, seconds, mib = run(command, env)
        if code != expected:
            failures.append("%s: exit code %d, not %d" % (label, code, expected))
        elif check:
            problem = check[1](check[0])
            if problem:
                failures.append("%s: %s" % (label, problem))
        if round_ > 0:  # the first round warms the caches
            times[label].append(seconds)
            peaks[label].append(mib)
    if failures:
        break

if failures:
    for failure in failures:
        print("FAILED " + failure, file=sys.stderr)
    sys.exit(1)

medians = {label: statistics.median(times[label]) for label in times}
print("machine: %d processors; %d runs each, medians; ratio = time / the group's first row" %
      (os.cpu_count(), runs))
print("%-46s %9s %8s %10s" % ("", "median s", "ratio", "peak MiB"))
first = {}
for label, group, *_ in table:
    first.setdefault(group, medians[label])
    print("%-46s %9.3f %8.2f %10.1f" % (label, medians[label], medians[label] / first[group],
                                        max(peaks[label])))
print("every run: exit code as expected, output identical to the payload "
      "(write floor: names and sizes)")

labels = [c[0] for c in table]
ryx, nsis, ncrc, floor_n, floor_1 = labels[0:5]
tiny, nsis_tiny = labels[8:10]
small_ryx, small_floor = labels[11:13]
open_big, open_tiny = labels[13:15]
print()
print("In one run on %d processors: `/extract:` takes %.2f times the write floor on the stub's %d "
      "threads and %.2f times the single-thread one; it is %.1f times as fast as the NSIS "
      "installer (%.1f times with /NCRC), with %.1f MiB more peak memory than NSIS. "
      "The tiny silent install takes %.2f times the NSIS installer doing the same work. "
      "50,000 small files take %.2f times the write floor on %d threads. Opening 65,535 entries "
      "costs %d ms more than a tiny package." % (
          os.cpu_count(), medians[ryx] / medians[floor_n], WORKERS, medians[ryx] / medians[floor_1],
          medians[nsis] / medians[ryx], medians[ncrc] / medians[ryx],
          max(peaks[ryx]) - max(peaks[nsis]), medians[tiny] / medians[nsis_tiny],
          medians[small_ryx] / medians[small_floor], WORKERS,
          round((medians[open_big] - medians[open_tiny]) * 1000)))
