#!/usr/bin/env python3
"""Writes the application icon: a package box, 32x32 and 16x16, 256 colours.

Drawn from code so that the icon is reproducible and no binary is kept in
the repository.
"""
import struct
import sys

PALETTE = [(0, 0, 0)] * 256
PALETTE[1] = (0x8B, 0x5A, 0x2B)   # box side
PALETTE[2] = (0xC8, 0x8E, 0x4E)   # box front
PALETTE[3] = (0xE8, 0xC0, 0x84)   # box top
PALETTE[4] = (0x20, 0x40, 0xA0)   # tape
PALETTE[5] = (0x40, 0x20, 0x10)   # outline


def draw(size):
    """Returns rows (top first) of palette indices; None is transparent."""
    s = size / 32.0
    px = [[None] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            X, Y = x / s, y / s
            if 4 <= X < 22 and 12 <= Y < 28:
                px[y][x] = 2
                if 12 <= X < 14:
                    px[y][x] = 4
            elif 22 <= X < 28 and 6 + (28 - X) * 0 <= Y < 28 and Y >= 12 - (X - 22):
                px[y][x] = 1
            elif 4 + (12 - Y) <= X < 28 - (12 - Y) * 0 and 6 <= Y < 12 and X < 22 + (12 - Y):
                px[y][x] = 3
                if 12 + (12 - Y) <= X < 14 + (12 - Y):
                    px[y][x] = 4
    # outline: any opaque pixel next to a transparent one
    out = [row[:] for row in px]
    for y in range(size):
        for x in range(size):
            if px[y][x] is None:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if not (0 <= nx < size and 0 <= ny < size) or px[ny][nx] is None:
                    out[y][x] = 5
                    break
    return out


def image(size):
    rows = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor_stride = (size + 3) & ~3
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        xor += bytes(0 if p is None else p for p in row) + bytes(xor_stride - size)
        bits = bytearray(and_stride)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def main(path):
    images = [(32, image(32)), (16, image(16))]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
