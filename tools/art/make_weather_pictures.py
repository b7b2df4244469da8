"""Renders the relay's weather pictures from tools/art/weather/*.svg to transparent GIFs in data/relais/pictos/."""
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

ART = Path(__file__).resolve().parent
ROOT = ART.parents[1]
SOURCES = ART / "weather"
PICTOS = ROOT / "data" / "relais" / "pictos"
SKIN = ROOT / "data" / "skin"

KINDS = ["clair", "peu-nuageux", "nuageux", "couvert", "brouillard", "bruine", "pluie", "averses",
         "pluie-verglacante", "neige", "averses-neige", "orage", "inconnu"]
# Only these show the sky, so only they get a moon at night; the day's picture never has a night form.
NIGHT_KINDS = ["clair", "peu-nuageux", "nuageux", "averses", "averses-neige"]
DAY_SIZE, SLOT_SIZE = 56, 48

# The four time slots are table cells with bgcolor #0D2B5C in data/modele.txt.
SLOT_MATTE = (0x0D, 0x2B, 0x5C)
# The day's picture sits on the skin's report area, 12 px from its left edge under the town and station lines;
# this is the part of the area it covers (x, y, w, h from the area's top-left), give or take the fonts' height.
DAY_SPOT = (12, 50, DAY_SIZE, 70)
OPAQUE_FROM = 128  # alpha at or above this is drawn; GIF transparency is all or nothing


def day_matte():
    """Mean colour of the skin's report background where the day's picture goes: its sky is a gradient, and the
    pictures' rims should blend with what is really behind them."""
    lines = (SKIN / "geometry.txt").read_text().split("\n")
    left, top = (int(v) for v in [line for line in lines if line.strip()][-1].split())
    x, y, w, h = DAY_SPOT
    spot = Image.open(SKIN / "normal.png").convert("RGB").crop((left + x, top + y, left + x + w, top + y + h))
    pixels = list(spot.getdata())
    return tuple(round(sum(p[c] for p in pixels) / len(pixels)) for c in range(3))


def render(svg, size, target):
    # rsvg-convert resolves parts.svg beside the picture, so it is given the path and not the text.
    subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size), "--output", str(target), str(svg)],
                   check=True)
    return Image.open(target).convert("RGBA")


def to_gif(rgba, matte, target):
    """Flattens the anti-aliased rim against the matte, then makes every pixel under half covered transparent
    (index 0, which holds the matte colour for readers that ignore transparency)."""
    flat = Image.alpha_composite(Image.new("RGBA", rgba.size, matte + (255,)), rgba).convert("RGB")
    opaque = rgba.getchannel("A").point(lambda a: 255 if a >= OPAQUE_FROM else 0)
    drawn = sorted({c for c, o in zip(flat.getdata(), opaque.getdata()) if o})
    if len(drawn) > 255:
        # Not expected of flat art, but keep the GIF within its 256 colours if a picture ever gets busier.
        filler = Image.new("RGB", flat.size, drawn[0])
        flat = Image.composite(flat, filler, opaque).quantize(
            colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).convert("RGB")
        drawn = sorted({c for c, o in zip(flat.getdata(), opaque.getdata()) if o})
    index = {c: i + 1 for i, c in enumerate(drawn)}
    out = Image.new("P", flat.size, 0)
    out.putdata([index[c] if o else 0 for c, o in zip(flat.getdata(), opaque.getdata())])
    palette = [v for c in [matte] + drawn for v in c]
    out.putpalette(palette)
    out.save(target, format="GIF", transparency=0, optimize=False)
    return flat, opaque


def check(target, size, flat, opaque):
    """Reopens the GIF as a reader would and compares every pixel with what was meant to be written."""
    with Image.open(target) as gif:
        if gif.format != "GIF" or gif.size != (size, size):
            sys.exit(f"{target}: {gif.format} {gif.size}, expected a {size} x {size} GIF")
        if gif.mode != "P" or "transparency" not in gif.info:
            sys.exit(f"{target}: no transparent colour")
        back = gif.convert("RGBA")
    alpha = back.getchannel("A")
    if alpha.getextrema() != (0, 255):
        sys.exit(f"{target}: {'nothing drawn' if alpha.getextrema()[1] == 0 else 'no transparent pixel'}")
    for got, a, want, o in zip(back.getdata(), alpha.getdata(), flat.getdata(), opaque.getdata()):
        if a != o or (o and got[:3] != want):
            sys.exit(f"{target}: reads back differently from what was written")


def main():
    PICTOS.mkdir(parents=True, exist_ok=True)
    mattes = {DAY_SIZE: day_matte(), SLOT_SIZE: SLOT_MATTE}
    jobs = [(f"{kind}.svg", DAY_SIZE, f"j-{kind}.gif") for kind in KINDS]
    jobs += [(f"{kind}.svg", SLOT_SIZE, f"p-{kind}.gif") for kind in KINDS]
    jobs += [(f"{kind}-nuit.svg", SLOT_SIZE, f"p-{kind}-nuit.gif") for kind in NIGHT_KINDS]
    with tempfile.TemporaryDirectory() as tmp:
        for source, size, name in jobs:
            rgba = render(SOURCES / source, size, Path(tmp) / f"{size}-{name}.png")
            target = PICTOS / name
            flat, opaque = to_gif(rgba, mattes[size], target)
            check(target, size, flat, opaque)
    print(f"{len(jobs)} pictures in {PICTOS} (day matte #{'%02X%02X%02X' % mattes[DAY_SIZE]}, "
          f"slot matte #{'%02X%02X%02X' % SLOT_MATTE})")


if __name__ == "__main__":
    main()
