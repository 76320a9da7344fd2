#!/usr/bin/env python3
"""Times the commands of bench/run-compare.sh in turn (one run of each, then
the next round), and prints medians, ratios and the peak memory of each
(the largest resident set of the process, from GNU time).

    compare.py WORK RUNS SEVENZIP WRITE_FLOOR
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

work, runs, sevenzip, floor = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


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
    """Wall time in seconds and peak resident memory in MiB of one run."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", report.name] + command,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=env, check=False)
        seconds, kib = report.read().split()[-2:]
    return float(seconds), int(kib) / 1024.0


def remove_nsis_out():
    shutil.rmtree(os.path.join(os.environ["WINEPREFIX"], "drive_c", "nsis-out"), ignore_errors=True)


# Each: label, group, preparation, command, environment.
def commands():
    ref = os.path.join(work, "reference.exe")
    small = os.path.join(work, "small.exe")
    return [
        ("ryx /extract: (Wine)", "reference", lambda: fresh("ryx"),
         ["wine", ref, "/extract:" + winpath(out("ryx"))], None),
        ("NSIS zlib, not solid (Wine)", "reference", remove_nsis_out,
         ["wine", os.path.join(work, "nsis-reference.exe"), "/S"], None),
        ("bare write loop, 1 thread (Wine)", "reference", lambda: fresh("floor"),
         ["wine", floor, winpath(os.path.join(work, "reference.manifest")), winpath(out("floor"))], None),
        ("Info-ZIP unzip (native)", "reference", lambda: fresh("unzip"),
         ["unzip", "-q", "-o", ref, "-d", out("unzip")], None),
        ("bsdtar (native)", "reference", lambda: fresh("bsdtar"),
         ["bsdtar", "-xf", ref, "-C", out("bsdtar")], None),
        ("7-Zip (native)", "reference", lambda: fresh("7z"),
         [sevenzip, "x", "-y", "-bd", "-o" + out("7z"), ref], None),
        ("ryx silent install, tiny (Wine, no display)", "tiny", lambda: None,
         ["wine", os.path.join(work, "tiny.exe"), "/s"], no_display),
        ("NSIS same work (Wine, no display)", "tiny", lambda: None,
         ["wine", os.path.join(work, "nsis-tiny.exe"), "/S"], no_display),
        ("NSIS empty installer (Wine, no display)", "tiny", lambda: None,
         ["wine", os.path.join(work, "nsis-empty.exe"), "/S"], no_display),
        ("ryx /extract: 50,000 files (Wine)", "small", lambda: fresh("small-ryx"),
         ["wine", small, "/extract:" + winpath(out("small-ryx"))], None),
        ("bare write loop, 50,000 files (Wine)", "small", lambda: fresh("small-floor"),
         ["wine", floor, winpath(os.path.join(work, "small.manifest")), winpath(out("small-floor"))], None),
        ("ryx directory open, 65,535 entries", "open", lambda: None,
         ["wine", os.path.join(work, "entries.exe"), "/extract:" + winpath(out("missing"))], None),
        ("ryx directory open, tiny package", "open", lambda: None,
         ["wine", os.path.join(work, "tiny.exe"), "/extract:" + winpath(out("missing"))], None),
    ]


# The first of each group is the stub; ratios are against it (peer / ryx).
table = commands()
times = {c[0]: [] for c in table}
peaks = {c[0]: [] for c in table}
shutil.rmtree(out("missing"), ignore_errors=True)
for round_ in range(runs + 1):
    for label, group, prepare, command, env in table:
        prepare()
        # The previous command's writes reach the disk first: none pays for
        # another's.
        os.sync()
        time.sleep(0.5)
        seconds, mib = run(command, env)
        if round_ > 0:  # the first round warms the caches
            times[label].append(seconds)
            peaks[label].append(mib)

# The output of ryx and unzip must agree.
same = subprocess.run(["diff", "-rq", out("ryx"), out("unzip")], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode == 0
print("machine: %d processors; %d runs each, medians; ratio = time / the group's first row" %
      (os.cpu_count(), runs))
print("%-46s %9s %8s %10s" % ("", "median s", "ratio", "peak MiB"))
first = {}
for label, group, *_ in table:
    median = statistics.median(times[label])
    first.setdefault(group, median)
    print("%-46s %9.2f %8.2f %10.1f" % (label, median, median / first[group], max(peaks[label])))
print("ryx /extract: output identical to unzip's: %s" % ("yes" if same else "NO"))
