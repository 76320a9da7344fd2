#!/usr/bin/env python3
"""Writes the benchmark payloads, seeded, so that every run compares the same files.

    make-payload.py reference DIR   about 316 MB in about 2,000 files: text,
                                    program-like binaries, random data, tiny files
    make-payload.py small DIR N     N files of about 1 KB in 100 folders
    make-payload.py entries DIR N   N empty files in 256 folders (a directory to open)

Each also writes DIR.manifest: one "size<TAB>relative\\path" line per file,
the input of the bare write loop.
"""
import os
import random
import sys


def write(root, relative, data, manifest):
    path = os.path.join(root, *relative.split("\\"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    manifest.append("%d\t%s" % (len(data), relative))


def text_block(rng, size):
    words = ["install", "component", "driver", "version", "package", "setup", "value", "error",
             "folder", "registry", "firmware", "update", "status", "device", "the", "of", "and"]
    lines = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randrange(4, 14)))
        line += " %d\n" % rng.randrange(100000)
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()[:size]


def binary_block(rng, size):
    # Program-like: runs of structure (tables, padding, repeated opcodes) and noise.
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(4)
        n = rng.randrange(256, 8192)
        if kind == 0:
            out += bytes(n)
        elif kind == 1:
            out += rng.randbytes(n)
        elif kind == 2:
            pattern = rng.randbytes(rng.randrange(2, 16))
            out += (pattern * (n // len(pattern) + 1))[:n]
        else:
            base = rng.randrange(256)
            out += bytes((base + i * 7) & 0xFF for i in range(n))
    return bytes(out[:size])


def reference(root):
    rng = random.Random(20261218)
    manifest = []
    target = 316 * 1000 * 1000
    total = 0
    i = 0
    while total < target:
        folder = "pkg%02d\\sub%d" % (i % 37, i % 5)
        kind = i % 10
        if kind < 3:      # text: deflates well
            size = rng.randrange(2000, 280000)
            data = text_block(rng, size)
            name = "doc%04d.txt" % i
        elif kind < 6:    # binaries
            size = rng.randrange(16000, 380000)
            data = binary_block(rng, size)
            name = "bin%04d.dll" % i
        elif kind < 8:    # random data: stays as large as it is
            size = rng.randrange(30000, 420000)
            data = rng.randbytes(size)
            name = "dat%04d.cab" % i
        else:             # tiny files
            size = rng.randrange(0, 900)
            data = text_block(rng, size)
            name = "ini%04d.inf" % i
        if i % 400 == 7:  # a few large ones
            data = binary_block(rng, 4 * 1000 * 1000)
            name = "big%04d.bin" % i
        write(root, folder + "\\" + name, data, manifest)
        total += len(data)
        i += 1
    return manifest


def small(root, count):
    rng = random.Random(50000)
    manifest = []
    for i in range(count):
        write(root, "d%02d\\f%05d.txt" % (i % 100, i), text_block(rng, rng.randrange(700, 1300)), manifest)
    return manifest


def entries(root, count):
    manifest = []
    for i in range(count):
        write(root, "e%03d\\%05d" % (i % 256, i), b"", manifest)
    return manifest


def main():
    kind, root = sys.argv[1], sys.argv[2]
    os.makedirs(root, exist_ok=True)
    if kind == "reference":
        manifest = reference(root)
    elif kind == "small":
        manifest = small(root, int(sys.argv[3]))
    else:
        manifest = entries(root, int(sys.argv[3]))
    with open(root.rstrip("/") + ".manifest", "w") as f:
        f.write("\n".join(manifest) + "\n")


main()
