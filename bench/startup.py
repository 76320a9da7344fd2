#!/usr/bin/env python3
"""Times the runs of bench/run-startup.sh in interleaved rounds (the first
round only warms the caches) and prints medians and quartiles, then the
libraries one silent install of this build loads, from Wine's loaddll trace
(its own process only, not the setup utility's).

Every run is checked: its exit code, and for an install the setup utility's
report ("end" as its last line). A failed run fails the benchmark.

    startup.py WORK COMPARE RUNS
"""
import os
import re
import statistics
import subprocess
import sys
import time

work, compare, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])


def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


env = dict(os.environ)
env.pop("DISPLAY", None)
REPORT = os.path.join(work, "setup-report.txt")
env["RYX_SETUP_REPORT"] = winpath(REPORT)
MISSING = winpath(os.path.join(work, "missing"))

# label, command, exit code on success, whether the utility ran
table = [("ryx silent install, tiny", ["wine", os.path.join(work, "tiny.exe"), "/s"], 1, True)]
other = os.path.join(work, "tiny-other.exe")
if os.path.exists(other):
    table.append(("the other stub, same package", ["wine", other, "/s"], 1, True))
table += [
    ("NSIS same work", ["wine", os.path.join(compare, "nsis-tiny.exe"), "/S"], 0, True),
    ("NSIS empty installer", ["wine", os.path.join(compare, "nsis-empty.exe"), "/S"], 0, False),
    ("ryx directory open, tiny", ["wine", os.path.join(work, "tiny.exe"), "/extract:" + MISSING],
     0, False),
]
if os.path.exists(other):
    table.append(("the other stub, same open", ["wine", other, "/extract:" + MISSING], 0, False))


def run(command, expected, utility):
    if os.path.exists(REPORT):
        os.remove(REPORT)
    start = time.perf_counter()
    code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=env, check=False).returncode
    seconds = time.perf_counter() - start
    if code != expected:
        return seconds, "exit code %d, not %d" % (code, expected)
    if utility:
        try:
            with open(REPORT, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return seconds, "the setup utility did not run"
        if not lines or lines[-1] != "end":
            return seconds, "the setup utility's report is incomplete"
    if os.path.exists(os.path.join(work, "missing")):
        return seconds, "the missing folder was made"
    return seconds, None


times = {label: [] for label, *_ in table}
for round_ in range(runs + 1):
    for label, command, expected, utility in table:
        # The previous command's writes reach the disk first.
        os.sync()
        time.sleep(0.5)
        seconds, problem = run(command, expected, utility)
        if problem:
            print("FAILED %s: %s" % (label, problem), file=sys.stderr)
            sys.exit(1)
        if round_ > 0:
            times[label].append(seconds)

print("%d rounds, wall seconds; ratio = median / the first row's" % runs)
print("%-30s %8s %8s %8s %7s" % ("", "median", "q1", "q3", "ratio"))
first = None
for label, *_ in table:
    median = statistics.median(times[label])
    q1, _, q3 = statistics.quantiles(times[label], n=4)
    first = first or median
    print("%-30s %8.3f %8.3f %8.3f %7.2f" % (label, median, q1, q3, median / first))
print("every run: exit code as expected, the utility's report complete")
nsis = statistics.median(times["NSIS same work"])
print("the tiny silent install takes %.2f times the NSIS installer doing the same work" %
      (statistics.median(times[table[0][0]]) / nsis) +
      ("; the other stub %.2f" % (statistics.median(times[table[1][0]]) / nsis)
       if os.path.exists(other) else ""))

# One traced install: the libraries this build's silent install loads, each
# with the milliseconds since the stub's image was mapped.
traced = dict(env, WINEDEBUG="+loaddll,+pid,+timestamp")
done = subprocess.run(["wine", os.path.join(work, "tiny.exe"), "/s"], stdin=subprocess.DEVNULL,
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=traced, check=False)
loaded, pid, start = [], None, None
for line in done.stderr.decode("utf-8", "replace").splitlines():
    m = re.match(r"([0-9.]+):([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L\"(.*)\" at", line)
    if not m:
        continue
    if pid is None:  # the first module loaded is the stub's own image
        pid, start = m.group(2), float(m.group(1))
    elif m.group(2) == pid:
        name = m.group(3).replace("\\\\", "\\").rsplit("\\", 1)[-1].lower()
        loaded.append("%s %d" % (name, round((float(m.group(1)) - start) * 1000)))
print()
print("a silent install of this build loads, ms after its start (its own process only):")
print("  " + ", ".join(loaded))
