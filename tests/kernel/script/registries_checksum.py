#!/usr/bin/env python3
"""Computes, apart from the engine's code, the registry checksums that
registries_test.cpp (FixedRegistryChecksumsMatchTheScript) expects.

The name hash: register 0; each byte ANDed with 0xDF, its bits fed lowest
first into the low end of a register that shifts left, XOR 0x04C11DB7 when a 1
leaves the top; nothing appended. Checked here against known values.

The checksum: the records sorted by id; for record i its index as four
little-endian bytes, then its signature text; bytes unmasked; four zero bytes
at the end. That is zlib's CRC-32 with its start and end inversions taken out,
bit-reversed, which the script uses as a second way to get the same number.

Run: python3 tests/kernel/script/registries_checksum.py
"""
import struct
import zlib

POLY = 0x04C11DB7


def feed(reg, data, mask=0xFF):
    for byte in data:
        bits = byte & mask
        for _ in range(8):
            top = reg >> 31
            reg = ((reg << 1) & 0xFFFFFFFF) | (bits & 1)
            bits >>= 1
            if top:
                reg ^= POLY
    return reg


def name_hash_to_colon(text):
    data = text.encode()
    # The first byte is always fed; the hash stops before a later ':'.
    end = data.find(b":", 1)
    return feed(0, data if end < 0 else data[:end], 0xDF)


def bit_reverse32(value):
    return int(f"{value:032b}"[::-1], 2)


def checksum_bitwise(texts):
    reg = 0
    for index, text in enumerate(texts):
        reg = feed(reg, struct.pack("<i", index) + text.encode())
    return feed(reg, bytes(4))


def checksum_zlib(texts):
    # zlib's CRC is the remainder of the message times x^32 already: the four
    # zero bytes are its own.
    data = b"".join(struct.pack("<i", i) + t.encode() for i, t in enumerate(texts))
    return bit_reverse32(zlib.crc32(data) ^ zlib.crc32(bytes(len(data))))


def registry_checksum(records):
    """records: (signature as registered, signature text the registry writes)."""
    ordered = sorted(records, key=lambda record: name_hash_to_colon(record[0]))
    texts = [text for _, text in ordered]
    bitwise = checksum_bitwise(texts)
    assert bitwise == checksum_zlib(texts)
    return bitwise


assert name_hash_to_colon("abc") == 0x008242C2
assert name_hash_to_colon("ABC") == 0x008242C2
assert name_hash_to_colon("preScriptUpdate") == 0xCEAF7F45
assert name_hash_to_colon("StopmodeUpdate") == 0xB0DF2232
assert name_hash_to_colon("initialize_local") == 0x7CDEDB82

MESSAGES = [
    ("HasProperty(string):truth", "hasproperty(string):truth"),
    ("StopmodeUpdate", "stopmodeupdate"),
    ("CanGo(vector,vector,number):truth", "cango(vector,vector,number):truth"),
    ("IsSuspended:truth", "issuspended:truth"),
]
PROPERTIES = [
    ("Name:string", "name:string"),
    ("Health:number", "health:number"),
    ("Flag:nothing", "flag"),
]

print(f"message checksum  0x{registry_checksum(MESSAGES):08X}")
print(f"property checksum 0x{registry_checksum(PROPERTIES):08X}")
