#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/seeds/<target>/.

Run from anywhere: python3 tests/fuzz/makeseeds.py. The seeds are small
valid (and a few nearly valid) inputs in each reader's format, made with
Python's struct, zlib and zipfile modules; the files are checked in, so this
only needs running again when a format or a target changes."""
import io
import os
import struct
import zipfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, pixels, palette=b"", compression=0):
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIIIII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def bmp_seeds():
    put("bmpfile", "rgb24_2x2.bmp", bmp(2, 2, 24, bytes(range(6)) + b"\0\0" + bytes(range(6, 12)) + b"\0\0"))
    put("bmpfile", "rgb32_topdown.bmp", bmp(2, -1, 32, bytes(range(8))))
    palette = b"\0\0\0\0\xff\xff\xff\0\0\0\xff\0\x00\xff\0\0"
    put("bmpfile", "pal8_3x2.bmp", bmp(3, 2, 8, b"\0\1\2\0\3\2\1\0", palette))
    put("bmpfile", "pal4_4x1.bmp", bmp(4, 1, 4, b"\x01\x23\0\0", palette))
    put("bmpfile", "mono_8x1.bmp", bmp(8, 1, 1, b"\xa5\0\0\0", palette[:8]))
    rle8 = b"\x03\x01\x00\x03\x02\x03\x01\x00\x00\x00\x02\x01\x00\x00\x02\x01\x01\x00\x01"
    put("bmpfile", "rle8_4x3.bmp", bmp(4, 3, 8, rle8, palette, 1))
    rle4 = b"\x04\x12\x00\x00\x00\x03\x31\x20\x00\x01"
    put("bmpfile", "rle4_4x2.bmp", bmp(4, 2, 4, rle4, palette, 2))


def mesh_seeds():
    vertices = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    put("meshdata", "triangle", struct.pack("<I", 3) + vertices + struct.pack("<4I", 3, 0, 1, 2))
    put("meshdata", "empty", struct.pack("<II", 0, 0))


def multipart_seeds():
    put("multipartbuffer", "two_parts", struct.pack("<II", 2, 3) + b"abc" + struct.pack("<I", 5) + b"defgh")
    put("multipartbuffer", "empty_part", struct.pack("<III", 2, 0, 1) + b"z")


def counted(texts):
    out = struct.pack("<I", len(texts))
    for t in texts:
        out += struct.pack("<I", len(t)) + t
    return out


def scriptdb_seeds():
    put("scriptdatabase", "small", counted([b"integer health", b"vector position"]) + counted([b"Hit(integer)"]))
    put("scriptdatabase", "empty", counted([]) + counted([]))


def zip_seeds():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        z.writestr("data/a.txt", "hello archive\n")
        z.writestr("b.bin", bytes(range(40)))
        z.writestr(zipfile.ZipInfo("packed.txt"), "compressed " * 8, compress_type=zipfile.ZIP_DEFLATED)
    put("ziparchive", "three_entries.zip", buffer.getvalue())
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        z.writestr("Levels/One.xml", "<level/>")
    put("ziparchive", "one_entry.zip", buffer.getvalue())


def xml_seeds():
    put("xml", "scene.xml", "<?xml version='1.0'?>\n<scene name='a' count=\"3\">\n  <node id='1'>text &amp; more</node>\n"
        "  <empty/>\n  <node id='2' long='aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' other='bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'/>\n"
        "</scene>\n")
    put("xml", "entities.xml", "<a b='&lt;&gt;&quot;&apos;&#xA;'><![CDATA[x<y]]><c>1</c>tail</a>")


def config_seeds():
    put("configsystem", "local_config.txt", "# comment\nwidth = 640\nfullscreen = true\n[pc]\nTempBlock = 512k\n"
        "pos = 3,4\n[global]\nratio = 1.5\n[xbox]\nignored = 1\n")
    put("configsystem", "sizes.txt", "a=1g\nb = 2M\nc=-7\nd=\n = x\n")


def commandline_seeds():
    put("commandline", "options", "-projectdir=/work/x --enginedir \"C:\\\\a b\" -dir_map a=b -dir_map c=d -verb file.scene")
    put("commandline", "flags", "-nullrender -quiet -platform=pc -block one -block two -help")


def vscanf_seeds():
    put("vscanf", "numbers", "\x00 12 3.5 word ff 7,9")
    put("vscanf", "keys", "\x04key = value x,-3 1.0,2.0,3%")


def compressed_seeds():
    put("compressedstream", "text.z", zlib.compress(b"compressed stream " * 20))
    put("compressedstream", "empty.z", zlib.compress(b""))
    put("compressedstream", "truncated.z", zlib.compress(bytes(range(256)) * 4)[:-7])


def streamreader_seeds():
    payload = struct.pack("<I", 4) + b"abc\0" + struct.pack("<I", 3) + b"xyz" + struct.pack("<I", 2) + "hi".encode("utf-16-le")
    payload += b"line one\r\nline two\n" + struct.pack("<I5f", 7, 1, 2, 3, 4, 5) + bytes(64)
    put("streamreaders", "mixed", bytes([0, 1, 2, 3, 4, 5, 6, 7]) + payload)
    put("streamreaders", "huge_count", bytes([0, 8, 1, 2, 0, 0, 0, 0]) + struct.pack("<I", 0x0FFFFFFF) + b"abc")


def datatype_seeds():
    # First byte picks the type (index into number, integer, biginteger,
    # truth, vector, quaternion, color, string, netparticipant).
    put("datatype", "number", b"\x00" + struct.pack("<If", 1, 1.5))
    put("datatype", "string_text", b"\x07\"quoted text\" rest")
    put("datatype", "string_stream", b"\x07" + struct.pack("<II", 3, 2) + b"abcd\0\0\0\0")
    put("datatype", "vector", b"\x04" + b"1.0 2.0 3.0")
    put("datatype", "biginteger", b"\x02" + b"-1234567890123")


def keycurve_seeds():
    put("keycurve", "three_keys", "0,1,2,3,4|1.5,0,0,0,1|3,1,1,1,1|")
    put("keycurve", "short_pieces", "0.25,7|2||nan,1,2|-1e10,5|")


def texturesheets_seeds():
    # First byte even: the sheets description; odd: the legacy text.
    put("texturesheets", "version2", b"\x00" + b"2,0,0,0,ROCK,7,1,2,0,wood,1,0,2,1,Wood,1,0,9,0,rock,5,")
    put("texturesheets", "version1", b"\x00" + b"1,0,2,rock,-16,1,0,rock,7,0,1,moss,3,")
    put("texturesheets", "legacy", b"\x01" + b"0,rock,7,2,wood,1,2,rock,99,")


def dirmapping_seeds():
    put("dirmapping", "maps", "/data/levels /tmp/levels\n/DATA $shared\n\n/data/levels/one.xml\n/Data/x\nplain\n"
        "/a/b.c.d\nlevels,packs _extra\n")


def counted_text(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data


def save_file(description, values, version=1, magic="VLMF"):
    data = struct.pack("<%dI" % len(values), *values)
    return counted_text(magic) + struct.pack("<I", version) + counted_text(description) + \
        struct.pack("<I", len(data)) + data


def savearchive_seeds():
    put("savearchive", "three_values", save_file("Level 2", [1, 2, 3]))
    put("savearchive", "empty_data", save_file("", []))
    put("savearchive", "version2", counted_text("VLMF") + struct.pack("<I", 2))
    put("savearchive", "short_data", save_file("x", [1, 2])[:-3])


def texcompress_seeds():
    # Decoding: mode 0, width - 1 and height - 1 (16 bits each), format - 3,
    # then the blocks.
    def decode(width, height, fmt, blocks):
        return b"\0" + struct.pack("<HHB", width - 1, height - 1, fmt - 3) + blocks
    put("texcompress", "dxt1_4x4", decode(4, 4, 3, struct.pack("<HHI", 0xF800, 0x001F, 0x1B1B1B1B)))
    put("texcompress", "dxt5_8x4", decode(8, 4, 5, bytes(range(32))))
    put("texcompress", "bc5_5x5", decode(5, 5, 14, bytes(range(0, 256, 4))))
    put("texcompress", "ati1_short", decode(4, 4, 12, b"\x10\x20\1\2"))

    # Descriptors: mode 1, two descriptors (size choice, width, height,
    # pitch and format choices, buffer length, buffer bytes), the stop byte.
    def desc(width, height, fmt, length, fill=b""):
        return bytes([0, 0, width, 0, height, 0, 0, fmt]) + struct.pack("<H", length) + fill
    put("texcompress", "argb8_to_dxt1", b"\1" + desc(4, 4, 0, 64, bytes(range(64))) + desc(4, 4, 3, 8) + b"\0")
    put("texcompress", "dxt1_to_float_short", b"\1" + desc(4, 4, 3, 8, bytes(8)) + desc(4, 4, 2, 100) + b"\0")


def sounddata_seeds():
    # Derived streams (mode 0): looping, 3D, channels, unused, format, then
    # the format block, the data and the markers.
    def header(channels, fmt, looping=0, is3d=0):
        return bytes([looping, is3d]) + struct.pack("<III", channels, 0, fmt)
    markers = struct.pack("<I", 1) + struct.pack("<I", 5) + b"start" + struct.pack("<I", 0)
    pcm = header(2, 1, 1) + struct.pack("<III", 22050, 2, 8) + bytes(range(8)) + markers
    put("sounddata", "pcm_stereo", b"\0" + pcm)
    coefficients = struct.pack("<14h", 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232)
    block = bytes([0]) + struct.pack("<hhh", 16, 100, -100) + bytes(range(0x10, 0x19))
    adpcm = header(1, 2) + struct.pack("<IIII", 22050, 11025, 20, 16) + coefficients + \
        struct.pack("<I", 16) + block + struct.pack("<I", 0)
    put("sounddata", "adpcm_mono", b"\0" + adpcm)
    put("sounddata", "unknown_format", b"\0" + header(1, 9))
    put("sounddata", "pcm_short", b"\0" + pcm[:30])
    # ADPCM blocks (mode 1): channels - 1, block size, frames per block + 10,
    # the coefficients, the block.
    put("sounddata", "block_mono", b"\1" + bytes([0, 16]) + struct.pack("<H", 30) + coefficients + block)
    stereo = bytes([1, 2]) + struct.pack("<hhhhhh", 16, 20, 5, -5, 7, -7) + bytes(range(0x20, 0x28))
    put("sounddata", "block_stereo", b"\1" + bytes([1, 22]) + struct.pack("<H", 20) + coefficients + stereo)


def streamblock_seeds():
    # Box (six floats), counted name, stored value, asset count, then per
    # asset: type id, counted path, six (offset, size) pairs. The first byte
    # of a seed picks the stream: 1 knows its size, 0 does not.
    def text(t):
        return struct.pack("<I", len(t)) + t.encode()
    def asset(path, base):
        pairs = b"".join(struct.pack("<II", base + 100 * i, 16 + i) for i in range(6))
        return struct.pack("<I", 0x1234) + text(path) + pairs
    def record(name, assets):
        return struct.pack("<6f", -1, -2, -3, 4, 5, 6) + text(name) + struct.pack("<II", 7, len(assets)) + \
            b"".join(assets)
    two = record("blocks/001_lowviolence.block", [asset("tree", 64), asset("rock", 0)])
    put("streamblock", "two_assets_sized", b"\1" + two)
    put("streamblock", "two_assets_unsized", b"\0" + two)
    put("streamblock", "twice_and_unknown", b"\1" + record("b.block", [asset("rock", 8), asset("ghost", 0),
                                                                       asset("rock", 4)]))
    put("streamblock", "cut", b"\1" + two[:-5])


def hlslshader_seeds():
    # First byte: bit 0 pixel stage, bit 1 matrices by rows; then the text.
    put("hlslshader", "vertex_transform", b"\2" + b"float4x4 transform : register(c0);\n"
        b"float4 main(float4 p : POSITION) : POSITION { return mul(p, transform); }\n")
    put("hlslshader", "pixel_texture", b"\1" + b"sampler2D image : register(s0);\nfloat4 tint : register(c3);\n"
        b"float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR {\n#ifdef VELMAR_PC\n"
        b"  return tex2D(image, uv) * c * tint;\n#else\n  return c;\n#endif\n}\n")
    put("hlslshader", "pixel_bool_register", b"\1" + b"bool fog : register(b2);\n"
        b"float4 main(float4 c : COLOR0) : COLOR { return fog ? c : 1; }\n")
    put("hlslshader", "vertex_struct_outputs", b"\0" + b"struct V { float4 p : POSITION; float2 t : TEXCOORD1; };\n"
        b"V main(V v) { return v; }\n")
    put("hlslshader", "empty_text", b"\1")
    put("hlslshader", "redeclared_global", b"\1" + b"float4 image; float image;\n")
    put("hlslshader", "declaration_after_semantic", b"\2" + b"float4x4 transform : register(c0);\n"
        b"float4 main(float3 p : POSITION) : POSITI, transform); }\n")
    put("hlslshader", "unnamed_entry_parameter", b"\1" + b"bool fog : register(b2);\n"
        b"float4 main(float4: COLOR0) : COLOR { retuzrn fog ? c : 1; }\n")
    put("hlslshader", "name_after_semantic", b"\1" + b"bool fog : register(b2Wbo);\n"
        b"float4 aimp_extended_types_int16loat4 c : Cturn fog ? c : 1; }\n")
    put("hlslshader", "qualifier_at_end", b"_in\0\0\0\x0ceID\re")
    put("hlslshader", "body_without_end", b"\1" + b"bool fog : register(b2);\n"
        b"float4 main(float4 c : COLOR0) : COLOR { return fog ? c : egist")
    put("hlslshader", "syntax_error", b"\1" + b"float4 main() : COLOR { return 1 +; }\n")
    put("hlslshader", "unknown_semantic", b"\0" + b"float4 main(float4 p : POSITION, float f : PSIZE3) : POSITION { return p * f; }\n")


def gfxdata_seeds():
    # 0: a 4 x 4 ARGB8 texture of one level, 2D, kind 1.
    texture = struct.pack("<5I", 4, 4, 1, 1, 1) + b"\1" + struct.pack("<2I", 1, 0) + bytes(range(64))
    put("gfxdata", "texture_argb8", b"\0" + texture)
    put("gfxdata", "texture_short", b"\0" + texture[:40])
    # 1: a mesh of one declaration-9 triangle: box, flags, vertex header and
    # data, index header and data, one cluster, no morphs, no extra values.
    vertices = b"".join(struct.pack("<3f4H", x, y, 0, 0, 0, 0x3C00, 0) for x, y in ((0, 0), (1, 0), (0, 1)))
    cluster = struct.pack("<8f2i", 0, 0, 0, 0, 1, 1, 0, 0, 0, 1)
    mesh = struct.pack("<6f", 0, 0, 0, 1, 1, 0) + bytes([0, 0, 0]) + struct.pack("<3I", 0, 3, 9) + vertices + \
        struct.pack("<3I", 0, 6, 1) + struct.pack("<3H", 0, 1, 2) + struct.pack("<I", 1) + cluster + \
        struct.pack("<I", 0) + b"\0"
    put("gfxdata", "mesh_triangle", b"\1" + mesh)
    # 2: cloth data of one triangle.
    cloth = b"\1" + struct.pack("<I9f", 3, 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<I3H", 3, 0, 1, 2) + \
        struct.pack("<I9f", 3, 1, 1, 1, 1, 0, 1, 1, 1, 1) + struct.pack("<I3H", 3, 0, 1, 2) + struct.pack("<IH", 1, 0)
    put("gfxdata", "cloth_triangle", b"\2" + cloth)
    # 3: shader code: a version token, a comment of two words, the end token.
    put("gfxdata", "shader_code", b"\3" + struct.pack("<5I", 0xFFFF0300, 0x0002FFFE, 0x41414141, 0, 0x0000FFFF))


def mediastream_seeds():
    def chunk(code, data):
        return code + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 22050, 44100, 2, 16))
    cue = chunk(b"cue ", struct.pack("<I", 2) + struct.pack("<6I", 1, 500, 0, 0, 0, 500) +
                struct.pack("<6I", 2, 100, 0, 0, 0, 100))
    labels = chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"b\0") +
                   chunk(b"labl", struct.pack("<I", 2) + b"aa\0"))
    data = chunk(b"data", bytes(range(16)))
    body = b"WAVE" + fmt + cue + labels + data
    put("mediastream", "wave", b"\0" + b"RIFF" + struct.pack("<I", len(body)) + body)
    adpcm = chunk(b"fmt ", struct.pack("<HHIIHHHH", 2, 1, 22050, 11025, 256, 4, 32, 500) + bytes(28))
    body = b"WAVE" + adpcm + chunk(b"data", bytes(256))
    put("mediastream", "wave_adpcm", b"\0" + b"RIFF" + struct.pack("<I", len(body)) + body)
    # Packet records: a 32-byte header (reserved, n, flags, granule, number)
    # and n bytes; not a valid Vorbis header, so the decoder refuses it.
    record = struct.pack("<IiiiqQ", 0, 30, 1, 0, 0, 0) + b"\x01vorbis" + bytes(23)
    put("mediastream", "records", b"\1" + record + struct.pack("<IiiiqQ", 0, 4, 0, 0, 0, 1) + b"\x03vor")

    def text(t):
        return struct.pack("<I", len(t) + 1) + t + b"\0"
    # Derived stream data: a "pcm_1t" stream (type id, looping, residency,
    # track count, data file, resident bytes) with one track and one marker.
    track = text(b"/music.wav") + struct.pack("<i", 0) + struct.pack("<iiiiii", 1000, 1, 22050, 0, 0, 1) + \
        text(b"intro") + struct.pack("<i", 10) + struct.pack("<i", 44)
    stream = struct.pack("<Iiii", 0x9E68ADF1, 0, 0, 1) + text(b"") + struct.pack("<i", 0) + track
    put("mediastream", "pcm_stream", b"\2" + stream)
    entry = struct.pack("<iii", 100, 40, 48)
    vorbis2 = struct.pack("<Iiii", 0x7583ACAA, -1, 2, 0) + text(b"/a.dat") + entry + struct.pack("<i", 3) + \
        struct.pack("<i", 2) + b"xy"
    put("mediastream", "vorbis_no_tracks", b"\2" + vorbis2)


def animdata_seeds():
    # Header: reader (0 compact, 1 interleaved, 2 morph; +0x80 sized stream),
    # frame count (15 bits, big end first), duration in sixteenths.
    def names(*bones):
        return struct.pack("<i", len(bones)) + b"".join(counted_text(b) for b in bones)
    frames = 3
    trans = b"\0" + struct.pack("<h4f", frames, 0, 0, 0, 1) + struct.pack("<9h", *range(9))
    rot = b"\1" + struct.pack("<h3f", frames, 1, 2, 3) + struct.pack("<12h", *([0, 0, 0, 10000] * 3))
    both = b"\2" + struct.pack("<h", frames) + struct.pack("<21h", *([100, 200, 300, 0, 6000, 0, 8000] * 3))
    const = b"\3" + struct.pack("<8f", 1, 2, 3, 0, 0, 0, 0, 1)
    compact = names("Pelvis", "Spine", "Head", "Prop") + trans + rot + both + const
    put("animdata", "compact_sized", bytes([0x80, 0, frames, 32]) + compact)
    put("animdata", "compact_unsized", bytes([0x00, 0, frames, 32]) + compact)
    put("animdata", "compact_bad_type", bytes([0x80, 0, frames, 32]) + names("A") + b"\7")
    keys = struct.pack("<8f", 0, 0, 0, 0, 0, 0, 0, 1) * frames
    put("animdata", "interleaved", bytes([0x81, 0, frames, 16]) + names("missing") + keys)
    weights = struct.pack("<6f", 0, 1, 0.5, 0.5, 1, 0)
    put("animdata", "morph", bytes([0x82, 0, frames, 16]) + names("smile", "blink") + weights)


def font_stream(glyphs, flags=0, alignment=0):
    # The test texture form (width, height), then the font stream.
    data = struct.pack("<ii", 32, 16)
    data += struct.pack("<iiii", 8, flags, alignment, 0)
    data += struct.pack("<ffff", 0, 0, 1, 1)
    data += struct.pack("<ff", 7 / 16, 5.0)
    data += struct.pack("<I", len(glyphs))
    for code, advance in glyphs:
        data += struct.pack("<Hffffff", code, 0, 1, advance, 0.25, 0.5, 7 / 32) + b"\x00"
    return data


def fontstream_seeds():
    put("fontstream", "two_glyphs.bin", font_stream([(64, 7), (97, 5)]))
    put("fontstream", "fixed_width.bin", font_stream([(64, 7), (32, 4), (45, 3)], flags=4, alignment=3))
    put("fontstream", "text.bin", "%0;abc %5 %a 100%% \\n #00FF00green ## soft_hyphen-word".encode("utf-16-le"))


def collisionvolume_seeds():
    mesh = struct.pack("<iI", 1, 3) + struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<I3I", 3, 0, 1, 2)
    put("collisionvolume", "box.bin", struct.pack("<ii3f", 5, 7, 2, 4, 6))
    put("collisionvolume", "sphere.bin", struct.pack("<iif", 6, 0, 1.5))
    put("collisionvolume", "capsule.bin", struct.pack("<ii2f", 7, -1, 1.5, 4))
    put("collisionvolume", "convex.bin", struct.pack("<ii", 4, 0) + mesh)
    put("collisionvolume", "concave.bin", struct.pack("<ii", 2, 3) + mesh)
    put("collisionvolume", "unused_type.bin", struct.pack("<ii", 3, 0))


def cooked(kind, body):
    return struct.pack("<III", 0x4B434D56, 1, kind) + body


def cookedmesh_seeds():
    square = struct.pack("<12f", 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1)
    triangles = struct.pack("<6I", 0, 2, 1, 0, 3, 2)
    put("cookedmesh", "triangle.bin", cooked(1, struct.pack("<II", 4, 2) + square + triangles))
    put("cookedmesh", "convex.bin", cooked(2, struct.pack("<fI", 0.025, 4) + square))
    put("cookedmesh", "cloth.bin", cooked(3, struct.pack("<II", 4, 2) + square + triangles))
    put("cookedmesh", "old_version.bin", struct.pack("<III", 0x4B434D56, 0, 1) + struct.pack("<II", 4, 2) + square)


def subtitles_seeds():
    # Subtitle lines in 16-bit little-endian characters, one per 0x000A.
    def lines(text):
        return text.encode("utf-16-le")
    put("subtitles", "timeline", lines("00:01:000->00:03:000\n00:03:000\n"))
    put("subtitles", "keyed", lines("intro#\nintro#->00:04:000\n#00:00:500->00:01:000\nouttro\n"))
    put("subtitles", "reversed", lines("00:05:000->00:02:000\n0:05:000\n00:20:000->00:21:000 \n"))
    put("subtitles", "wide", lines("a\u00e9\uffff#01:02:500\n00:75:000->\n->00:01:000\n"))


def aixml_seeds():
    put("aixml", "world.xml",
        "<?xml version=\"1.0\"?>\n<!-- an AI world -->\n<World Name=\"Level1\">\n"
        "  <WorldClass>CWorld</WorldClass>\n  <OneMeter>1.0</OneMeter>\n  <Tpf>16</Tpf>\n"
        "  <GlobalServices><Service>Graph</Service><_Service>Off</_Service></GlobalServices>\n"
        "  <Services><Service Name=\"Graph\"><Class>CGraphManager</Class></Service></Services>\n"
        "  <Entities><Entity Name=\"Guard\"><Class>WayfindNPCEntity</Class><Brain>GuardBrain</Brain></Entity>"
        "</Entities>\n"
        "  <Brains><Brain Name=\"GuardBrain\"><Class>WayfindNPCBrain</Class><Agent>Walk</Agent></Brain></Brains>\n"
        "  <Agents><Agent Name=\"Walk\"><Class>CGotoAgent</Class></Agent></Agents>\n"
        "</World>\n")
    put("aixml", "attributes.xml", "<R><A x=\"1\" y = \"2\"/><B name='q' z=\"3\">  text  </B></R>")
    put("aixml", "markup.xml", "<R><A>one<!-- c --><![CDATA[x<y]]><?pi?>two</a><C/></R><!-- after --></Root>")
    put("aixml", "cut.xml", "<R><A>1</A><B><C>")
    put("aixml", "bad_close.xml", "<R><A>x</A ></R>")


def inputfile_seeds():
    put("inputfile", "sample.input",
        "# the sample's play\n60 key SPACE down\n61 key SPACE up\n100 key W down\n161 key W up\n"
        "200 pad 0 connect\n210 pad 0 button A down\n220 pad 0 button A up\n")
    put("inputfile", "every_kind.input",
        "1 mouse move 10 -20\n1 mouse button left down # pressed\n\n2 mouse button middle up\n"
        "3 mouse wheel -2\n4 pad 3 stick right -1 0.5\n4 pad 3 trigger left 0.25\n"
        "5 pad 3 button DPAD_LEFT down\n6 pad 3 disconnect\n7 key NUMPAD0 down\n7 key \\ up\n")
    put("inputfile", "bad_order.input", "5 key W down\n4 key W up\n")
    put("inputfile", "bad_values.input", "1 pad 0 stick left 1.5 0\n1 pad 4 connect\n")
    put("inputfile", "trailing.input", "1 key W down now\n")


def hlslprotocol_seeds():
    def field(data):
        if isinstance(data, str):
            data = data.encode()
        return struct.pack("<I", len(data)) + data

    def framed(body):
        return struct.pack("<I", len(body)) + body

    source = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n"
    request = (field("<memory>") + field("main") + field("ps_3_0") + struct.pack("<II", 1 << 24, 1) + field(source) +
               struct.pack("<I", 2) + field("VELMAR_PC") + field("") + field("LEVEL") + field("3"))
    put("hlslprotocol", "request_from_text", b"\0" + framed(request))
    put("hlslprotocol", "request_of_a_file", b"\0" + framed(field("/shaders/a.hlsl") + field("vs") + field("vs_3_0") +
                                                           struct.pack("<II", 0, 0) + field("") + struct.pack("<I", 0)))
    put("hlslprotocol", "answer_with_code", b"\1" + framed(struct.pack("<I", 1) + field(struct.pack("<5I", 0x07230203,
                                                         0x10000, 0, 1, 0)) + field("")))
    put("hlslprotocol", "answer_of_a_failure", b"\1" + framed(struct.pack("<I", 0) + field(b"") +
                                                              field("<memory>(1): error: 'x' undeclared\n")))
    put("hlslprotocol", "torn_message", b"\1" + struct.pack("<I", 40) + struct.pack("<I", 1))
    put("hlslprotocol", "oversized_length", b"\0" + struct.pack("<I", 0xFFFFFFF0) + request)


if __name__ == "__main__":
    bmp_seeds()
    mesh_seeds()
    multipart_seeds()
    scriptdb_seeds()
    zip_seeds()
    xml_seeds()
    config_seeds()
    commandline_seeds()
    vscanf_seeds()
    compressed_seeds()
    streamreader_seeds()
    datatype_seeds()
    keycurve_seeds()
    texturesheets_seeds()
    dirmapping_seeds()
    savearchive_seeds()
    texcompress_seeds()
    sounddata_seeds()
    streamblock_seeds()
    gfxdata_seeds()
    hlslshader_seeds()
    hlslprotocol_seeds()
    mediastream_seeds()
    animdata_seeds()
    fontstream_seeds()
    collisionvolume_seeds()
    cookedmesh_seeds()
    aixml_seeds()
    subtitles_seeds()
    inputfile_seeds()
