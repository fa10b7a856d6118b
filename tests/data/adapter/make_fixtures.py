#!/usr/bin/env python3
"""Writes the archive fixtures of the file-system tests (run from this folder)."""
import random
import zipfile


def crc32_bytes(data):
    # The engine's name key: register shifted left, bits fed from bit 0 of
    # each byte, start 0, no final step.
    r = 0
    for byte in data:
        for bit in range(8):
            top = r >> 31
            r = ((r << 1) | ((byte >> bit) & 1)) & 0xFFFFFFFF
            if top:
                r ^= 0x04C11DB7
    return r


def colliding_names():
    rng = random.Random(7)
    seen = {}
    while True:
        name = "data/c_" + "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(7)) + ".txt"
        key = crc32_bytes(name.encode())
        if key in seen and seen[key] != name:
            return seen[key], name
        seen[key] = name


def stored(archive, name, data):
    archive.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, compress_type=zipfile.ZIP_STORED)


with zipfile.ZipFile("first.zip", "w") as archive:
    stored(archive, "Data\\Text.TXT", b"text from the first archive")
    stored(archive, "data/shadow.txt", b"shadow from the archive")
    stored(archive, "data/lines.txt", b"a\nb\r\nc\rd\r\re\n\rf")
    stored(archive, "data/dir/", b"")
    archive.writestr(zipfile.ZipInfo("data/packed.txt", (2020, 1, 1, 0, 0, 0)), b"packed " * 40,
                     compress_type=zipfile.ZIP_DEFLATED)
    first, second = colliding_names()
    stored(archive, first, b"first colliding name")
    stored(archive, second, b"second colliding name")

with zipfile.ZipFile("second.zip", "w") as archive:
    stored(archive, "data/text.txt", b"text from the second archive")
    stored(archive, "data/only_second.txt", b"only in the second archive")

with open("collisions.txt", "w") as names:
    names.write(first + "\n" + second + "\n")
