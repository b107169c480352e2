#!/usr/bin/env python3
"""Writes the module of the checkout benchmark into a folder, the same bytes on
every run: 5,000 files of about 50 MB in 200 folders up to 6 deep.

- 80% text files of 1-40 KB (LF line ends, some with RCS keywords), named *.txt;
- 15% binary files of 20-400 KB, named *.bin (import them with -kb);
- 5% Mac files with a resource fork, stored as AppleSingle (data fork, a
  resource fork of a few resources, Finder type and creator), named *.as
  (import them with -kb).

Sizes lean towards the small end of each range (a power of a uniform number),
so that the whole stays near 50 MB while every range is used.

Usage: make_checkout_module.py FOLDER  (the folder must not exist or be empty)
"""

import os
import random
import struct
import sys

FILES = 5000
FOLDERS = 200
MAX_DEPTH = 6
SEED = 20261213

WORDS = (
    "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau "
    "upsilon phi chi psi omega file fork resource data text line folder module revision branch tag merge "
    "commit update checkout export import sandbox server client stream buffer byte count total width height"
).split()


def skewed(rng, low, high, power):
    return int(low + (high - low) * rng.random() ** power)


def folder_tree(rng):
    folders = [("", 0)]
    while len(folders) < FOLDERS + 1:
        parent, depth = rng.choice(folders)
        if depth >= MAX_DEPTH:
            continue
        name = "%s%d" % (rng.choice(WORDS), len(folders))
        folders.append(((parent + "/" if parent else "") + name, depth + 1))
    return [f for f, _ in folders]


def text_lines(rng, count):
    lines = []
    for i in range(count):
        n = rng.randint(2, 14)
        line = " ".join(rng.choice(WORDS) for _ in range(n))
        if i % 97 == 0:
            line += " $Revision$"
        lines.append(line + "\n")
    return lines


def text_file(rng, lines, size):
    out = []
    total = 0
    while total < size:
        line = lines[rng.randrange(len(lines))]
        out.append(line)
        total += len(line)
    return "".join(out).encode("ascii")


def resource_fork(rng):
    """A classic resource file: header, data, map with one type."""
    count = rng.randint(1, 4)
    bodies = [rng.randbytes(rng.randint(50, 6000)) for _ in range(count)]
    data = b""
    offsets = []
    for b in bodies:
        offsets.append(len(data))
        data += struct.pack(">I", len(b)) + b
    type_list = struct.pack(">H", 0) + b"DATA" + struct.pack(">HH", count - 1, 2 + 8)
    refs = b"".join(
        struct.pack(">hhB", 128 + i, -1, 0) + offsets[i].to_bytes(3, "big") + b"\0\0\0\0" for i in range(count)
    )
    map_body = type_list + refs
    map_len = 28 + len(map_body)
    data_offset = 256
    map_offset = data_offset + len(data)
    header = struct.pack(">IIII", data_offset, map_offset, len(data), map_len)
    rmap = header + b"\0" * 6 + struct.pack(">HHH", 0, 28, map_len) + map_body
    return header + b"\0" * 240 + data + rmap


def apple_single(data, rsrc, ftype, creator):
    entries = [(1, data), (2, rsrc), (9, ftype + creator + b"\0" * 24)]
    head = 26 + 12 * len(entries)
    out = struct.pack(">II", 0x00051600, 0x00020000) + b"\0" * 16 + struct.pack(">H", len(entries))
    offset = head
    for eid, body in entries:
        out += struct.pack(">III", eid, offset, len(body))
        offset += len(body)
    return out + b"".join(body for _, body in entries)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    if os.listdir(root):
        sys.exit("make_checkout_module.py: %s is not empty" % root)
    rng = random.Random(SEED)
    folders = folder_tree(rng)
    for f in folders[1:]:
        os.makedirs(os.path.join(root, f), exist_ok=True)
    lines = text_lines(rng, 4000)
    total = 0
    kinds = {"txt": 0, "bin": 0, "as": 0}
    for i in range(FILES):
        folder = folders[rng.randrange(len(folders))]
        r = i % 20
        if r < 16:
            ext, body = "txt", text_file(rng, lines, skewed(rng, 1024, 40 * 1024, 8))
        elif r < 19:
            ext, body = "bin", rng.randbytes(skewed(rng, 20 * 1024, 400 * 1024, 24))
        else:
            data = text_file(rng, lines, skewed(rng, 512, 8 * 1024, 2)).replace(b"\n", b"\r")
            ext, body = "as", apple_single(data, resource_fork(rng), b"TEXT", b"ttxt")
        name = "%s-%04d.%s" % (rng.choice(WORDS), i, ext)
        with open(os.path.join(root, folder, name), "wb") as fh:
            fh.write(body)
        total += len(body)
        kinds[ext] += 1
    print(
        "make_checkout_module.py: %d files (%d text, %d binary, %d AppleSingle) in %d folders, %.1f MB"
        % (FILES, kinds["txt"], kinds["bin"], kinds["as"], len(folders) - 1, total / 1e6)
    )


if __name__ == "__main__":
    main()
