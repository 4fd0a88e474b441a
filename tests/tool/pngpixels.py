"""Whether two PNG files show the same pixels: every row of palette colours the same, however each
was filtered and compressed. Usage: pngpixels.py A.png B.png (status 0 when they do)."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    pos, idat, palette = 8, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert colour == 3, f"{path}: not a palette image"
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, prev, k = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[k], bytearray(raw[k + 1:k + 1 + stride])
        k += 1 + stride
        for i in range(stride):
            a = line[i - 1] if i else 0
            b, c = prev[i], prev[i - 1] if i else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        per = 8 // depth
        row = [palette[3 * ((line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)):][:3]
               for x in range(width)]
        rows.append(b"".join(row))
        prev = line
    return width, height, rows


sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else f"{sys.argv[1]} and {sys.argv[2]}: other pixels")
