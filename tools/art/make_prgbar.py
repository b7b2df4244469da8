"""Draws data/prgbar.gif, the looping progress bar of the viewer's loading page (300 x 30, 22 frames of 80 ms)."""
import math
import struct
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

WIDTH, HEIGHT = 300, 30
FRAMES = 22
FRAME_MS = 80
SCALE = 4  # drawn at four times the size, then reduced, for smooth edges

# The bar is shown on the report background; its anti-aliased rim is blended with the default skin's sky at the
# place where the loading page puts it, and everything outside the rim is transparent.
SKY = (22, 65, 125)
TRACK = (7, 22, 52)
STRIPE_A = (18, 62, 122)
STRIPE_B = (12, 44, 94)
RIM = (120, 190, 255)
STRIPE_PERIOD = 22      # px; the stripes move 2 px a frame, so 22 frames bring them back where they started
SWEEP_WIDTH = 110       # px of the travelling glow
PILL = (6, 7, 294, 23)  # left, top, right, bottom of the bar


def pill_mask(scale):
    m = Image.new("L", (WIDTH * scale, HEIGHT * scale), 0)
    l, t, r, b = (v * scale for v in PILL)
    ImageDraw.Draw(m).rounded_rectangle((l, t, r - 1, b - 1), radius=(b - t) // 2, fill=255)
    return m


def frame(index):
    s = SCALE
    w, h = WIDTH * s, HEIGHT * s
    img = Image.new("RGB", (w, h), TRACK)
    draw = ImageDraw.Draw(img)

    # Diagonal stripes, shifted by 2 px per frame.
    period = STRIPE_PERIOD * s
    shift = (index * 2 * s) % period
    for x0 in range(-h - period, w + period, period):
        x = x0 + shift
        draw.polygon([(x, h), (x + period // 2, h), (x + period // 2 + h, 0), (x + h, 0)], fill=STRIPE_A)
    stripes = Image.new("RGB", (w, h), STRIPE_B)
    stripes = Image.composite(img, stripes, img.convert("L").point(lambda v: 255 if v > 40 else 0))

    # A soft light that crosses the bar once per loop, cyan at its edges and nearly white at its heart.
    l, t, r, b = PILL
    travel = (r - l) + SWEEP_WIDTH
    centre = (l - SWEEP_WIDTH / 2 + travel * index / FRAMES) * s
    glow = Image.new("RGB", (w, h), (0, 0, 0))
    gpx = glow.load()
    half = SWEEP_WIDTH * s / 2
    for x in range(w):
        d = abs(x - centre) / half
        if d >= 1:
            continue
        k = (math.cos(d * math.pi) + 1) / 2  # 1 at the heart, 0 at the edges
        colour = (int(60 * k + 150 * k * k), int(150 * k + 90 * k * k), int(200 * k + 40 * k * k))
        for y in range(h):
            gpx[x, y] = colour
    body = ImageChops.add(stripes, glow)

    # Glassy top half: a faint light band above the middle.
    sheen = Image.new("RGB", (w, h), (0, 0, 0))
    ImageDraw.Draw(sheen).rounded_rectangle(
        ((l + 3) * s, (t + 2) * s, (r - 3) * s, (t + 7) * s), radius=3 * s, fill=(26, 34, 44))
    body = ImageChops.add(body, sheen.filter(ImageFilter.GaussianBlur(2 * s)))

    # Rim: a one-pixel light outline round the track.
    outer = pill_mask(s)
    inner = Image.new("L", (w, h), 0)
    ImageDraw.Draw(inner).rounded_rectangle(
        ((l + 1) * s, (t + 1) * s, (r - 1) * s - 1, (b - 1) * s - 1), radius=((b - t) // 2 - 1) * s, fill=255)
    rim = ImageChops.subtract(outer, inner)
    body = Image.composite(Image.new("RGB", (w, h), RIM), body, rim.point(lambda v: v * 3 // 4))

    # Reduce, then lay the pill on the sky colour; pixels that are mostly outside become transparent.
    body = body.resize((WIDTH, HEIGHT), Image.LANCZOS)
    alpha = outer.resize((WIDTH, HEIGHT), Image.LANCZOS)
    out = Image.composite(body, Image.new("RGB", (WIDTH, HEIGHT), SKY), alpha)
    return out, alpha.point(lambda v: 255 if v >= 64 else 0)


def lzw_encode(pixels, min_code_size=8):
    """GIF flavour of LZW: variable codes of up to 12 bits, packed from the low bit, table reset when full."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    acc = nbits = 0

    def emit(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = fresh()
    emit(clear, size)
    prefix = b""
    for value in pixels:
        candidate = prefix + bytes([value])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], size)
        if next_code == 4096:
            emit(clear, size)
            table, next_code, size = fresh()
        else:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        prefix = bytes([value])
    if prefix:
        emit(table[prefix], size)
    emit(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def encode_gif(width, height, palette, frames, delay_cs):
    """Writes a GIF89a with one global palette of 256 colours, looping forever, index 255 transparent, every
    frame a whole picture that replaces the previous one (disposal: restore to background)."""
    assert len(palette) == 256 * 3
    gif = bytearray(b"GIF89a")
    # Logical screen: global table of 256 entries (size field 7), 8 bits of colour resolution, background index 255.
    gif += struct.pack("<HHBBB", width, height, 0xF7, 255, 0)
    gif += palette
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\0"  # loop count 0: forever
    for pixels in frames:
        assert len(pixels) == width * height
        # Graphic control: disposal 2, transparent colour flag, delay in 1/100 s, transparent index 255.
        gif += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", delay_cs) + b"\xFF\0"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        gif += b"\x08" + sub_blocks(lzw_encode(pixels))
    gif += b"\x3B"
    return bytes(gif)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "data" / "prgbar.gif"
    frames = [frame(i) for i in range(FRAMES)]

    # One palette for all frames: 255 drawn colours and index 255 for the transparent outside. Its colour is a
    # magenta that nothing drawn comes near, so quantising never picks it for a visible pixel.
    strip = Image.new("RGB", (WIDTH, HEIGHT * FRAMES))
    for i, (rgb, _) in enumerate(frames):
        strip.paste(rgb, (0, i * HEIGHT))
    palette_img = strip.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = (palette_img.getpalette()[:255 * 3] + [0, 0, 0] * 255)[:255 * 3] + [255, 0, 255]
    palette_img.putpalette(palette)

    indices = []
    for rgb, opaque in frames:
        p = rgb.quantize(palette=palette_img, dither=Image.Dither.NONE)
        p.paste(255, mask=opaque.point(lambda v: 255 - v))
        indices.append(p.tobytes())
    target.write_bytes(encode_gif(WIDTH, HEIGHT, bytes(palette), indices, FRAME_MS // 10))
    print(f"{target}: {WIDTH}x{HEIGHT}, {FRAMES} frames of {FRAME_MS} ms, {target.stat().st_size} bytes")


if __name__ == "__main__":
    main()
