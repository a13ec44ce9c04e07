"""Reading X window dumps (xwd) and writing PNG files, without extra packages."""
import os
import struct
import subprocess
import tempfile
import zlib


class Picture:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, 3 per pixel, rows top to bottom

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def write_png(self, path):
        raw = b"".join(b"\x00" + self.rgb[3 * self.width * y:3 * self.width * (y + 1)] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            out.write(chunk(b"IEND", b""))


def read_xwd(path):
    """A ZPixmap xwd file of 24 or 32 bits per pixel, as an RGB picture."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("unsupported xwd file")
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    fmt = "<I" if byte_order == 0 else ">I"
    if step == 4 and byte_order == 0 and (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF):
        # The usual layout (B, G, R, X in memory): whole planes at once.
        pixels = b"".join(data[offset + y * bytes_per_line:offset + y * bytes_per_line + width * 4]
                          for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return Picture(width, height, bytes(rgb))
    shifts = [(m, (m & -m).bit_length() - 1) for m in (red_mask, green_mask, blue_mask)]
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = offset + y * bytes_per_line
        for x in range(width):
            p = row + x * step
            value = struct.unpack(fmt, data[p:p + 4] if step == 4 else data[p:p + 3] + b"\x00")[0]
            i = 3 * (y * width + x)
            rgb[i:i + 3] = bytes((value & m) >> s for m, s in shifts)
    return Picture(width, height, bytes(rgb))


def _chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos = 8
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length


def _unfilter(raw, width, height, bpp):
    """The rows of a non-interlaced 8-bit PNG image, `bpp` bytes a pixel, undone of their filters."""
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - bpp] if x >= bpp else 0
            up, up_left = previous[x], previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return b"".join(rows)


def _decode_png(data, colour_types, what):
    """An 8-bit PNG of one of `colour_types` as (width, height, colour type, unfiltered bytes, palette)."""
    idat, palette, width, height, colour_type = b"", [], 0, 0, 0
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour_type not in colour_types:
                raise ValueError(f"not an 8-bit {what} PNG")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    channels = {3: 1, 2: 3, 6: 4}[colour_type]
    return width, height, colour_type, _unfilter(zlib.decompress(idat), width, height, channels), palette


def read_indexed_png(path):
    """An 8-bit palette PNG as (width, height, indices, palette)."""
    with open(path, "rb") as f:
        width, height, _, indices, palette = _decode_png(f.read(), (3,), "indexed")
    return width, height, indices, palette


def read_rgb_png(data):
    """An 8-bit RGB or RGBA PNG (bytes, as a browser's screenshot) as an RGB picture."""
    width, height, colour_type, pixels, _ = _decode_png(data, (2, 6), "RGB")
    if colour_type == 6:
        pixels = b"".join(pixels[i:i + 3] for i in range(0, len(pixels), 4))
    return Picture(width, height, pixels)


def matching_share(window, expected, tolerance=48, interior=False):
    """The share of the 640 x 350 pixels whose centre shows their colour in the
    picture `window`, which shows the whole screen enlarged. With `interior`,
    only pixels of the colour of all eight neighbours count: at a scale that is
    no whole number, smoothing mixes the colours of the others."""
    width, height, indices, palette = expected
    hits = counted = 0
    for y in range(height):
        wy = int((y + 0.5) * window.height / height)
        for x in range(width):
            index = indices[y * width + x]
            if interior and not all(
                    indices[min(height - 1, max(0, y + dy)) * width + min(width - 1, max(0, x + dx))] == index
                    for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                continue
            wx = int((x + 0.5) * window.width / width)
            got = window.pixel(wx, wy)
            want = palette[index]
            hits += all(abs(a - b) <= tolerance for a, b in zip(got, want))
            counted += 1
    return hits / max(1, counted)


def keep_for_readme(shot, name):
    """Keeps `shot` as NAME.png in the folder FLAMMIKORN_PICTURES names (make pictures), if any."""
    folder = os.environ.get("FLAMMIKORN_PICTURES")
    if folder:
        shot.write_png(os.path.join(folder, name + ".png"))


def crop(picture, left, top, width, height):
    rows = [picture.rgb[3 * ((top + y) * picture.width + left):3 * ((top + y) * picture.width + left + width)]
            for y in range(height)]
    return Picture(width, height, b"".join(rows))


def replayed(replay, events):
    """What flammikorn-replay shows after `events`, as read_indexed_png gives it."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "expected.png")
        subprocess.run([replay, "--png", path, "--"] + list(events), check=True, capture_output=True, timeout=60)
        return read_indexed_png(path)


def read_rgba_png(path):
    """An 8-bit RGBA PNG as (width, height, RGBA bytes)."""
    with open(path, "rb") as f:
        width, height, _, rgba, _ = _decode_png(f.read(), (6,), "RGBA")
    return width, height, rgba
