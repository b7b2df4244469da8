"""Renders the program icons from tools/art/*_icon.svg: 32 x 32 XPM arrays and 128 x 128 PNGs in data/icons/, and
the hicolor icon theme tree data/icons/hicolor/ (PNGs of the usual sizes plus the SVG itself) that gets installed."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, str(Path(__file__).resolve().parent))
from xpm import CHARS, write_xpm  # noqa: E402

ART = Path(__file__).resolve().parent
ICONS = ART.parents[1] / "data" / "icons"
PROGRAMS = {"cirrane": "Cirrane (forecast viewer)", "vestora": "Vestora (skin creator)"}
XPM_SIZE, PNG_SIZE = 32, 128
# The fixed sizes menus, panels and docks ask the hicolor theme for; "scalable" covers the rest.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
THEME = ICONS / "hicolor"


def render(svg, size, target):
    subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size), "--output", str(target), str(svg)],
                   check=True)


def render_theme_png(svg, size, scratch, target):
    """An exact size x size RGBA PNG holding the pixels only: no background, time or text chunk, so that running this
    again writes the same bytes."""
    render(svg, size, scratch)
    with Image.open(scratch) as rendered:
        rgba = rendered.convert("RGBA")
    if rgba.size != (size, size):
        sys.exit(f"{svg} rendered at {rgba.size[0]} x {rgba.size[1]}, not {size} x {size}")
    Image.frombytes("RGBA", rgba.size, rgba.tobytes()).save(target, format="PNG", optimize=True)


def write_theme(name, svg, tmp):
    for size in THEME_SIZES:
        folder = THEME / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        render_theme_png(svg, size, Path(tmp) / f"{name}_theme_{size}.png", folder / f"{name}.png")
    # The sources are hand-written, with no editor metadata to strip: installed as they are.
    folder = THEME / "scalable" / "apps"
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(svg, folder / f"{name}.svg")


def xpm_rows(rgba):
    """Quantises the opaque part to at most len(CHARS) - 1 colours; pixels less than half covered are 'None'."""
    opaque = rgba.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
    rgb = rgba.convert("RGB")
    # Quantise only the visible pixels: paint the rest with a visible colour so it adds no colour of its own.
    filler = Image.new("RGB", rgb.size, rgb.getpixel(next((x, y) for y in range(rgb.height) for x in range(rgb.width)
                                                          if opaque.getpixel((x, y)))))
    visible = Image.composite(rgb, filler, opaque)
    indexed = visible.quantize(colors=len(CHARS) - 1, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = indexed.getpalette()
    used = sorted({indexed.getpixel((x, y)) for y in range(rgb.height) for x in range(rgb.width)
                   if opaque.getpixel((x, y))})
    colours = [(CHARS[0], "None")]
    slot = {}
    for i, p in enumerate(used, start=1):
        r, g, b = palette[3 * p:3 * p + 3]
        colours.append((CHARS[i], f"#{r:02X}{g:02X}{b:02X}"))
        slot[p] = i
    rows = [[slot[indexed.getpixel((x, y))] if opaque.getpixel((x, y)) else 0 for x in range(rgb.width)]
            for y in range(rgb.height)]
    return colours, rows


def main():
    ICONS.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, what in PROGRAMS.items():
            svg = ART / f"{name}_icon.svg"
            render(svg, PNG_SIZE, ICONS / f"{name}.png")
            small = Path(tmp) / f"{name}_{XPM_SIZE}.png"
            render(svg, XPM_SIZE, small)
            colours, rows = xpm_rows(Image.open(small).convert("RGBA"))
            write_xpm(ICONS / f"{name}.xpm", f"{name}_xpm", XPM_SIZE, XPM_SIZE, colours, rows,
                      f"Window icon of {what}, {XPM_SIZE} x {XPM_SIZE}; made by tools/art/make_icons.py")
            print(f"{name}: {len(colours) - 1} colours + None, {ICONS / (name + '.xpm')}, {ICONS / (name + '.png')}")
            write_theme(name, svg, tmp)
            print(f"{name}: {THEME}/{{{','.join(f'{n}x{n}' for n in THEME_SIZES)}}}/apps/{name}.png, "
                  f"{THEME}/scalable/apps/{name}.svg")


if __name__ == "__main__":
    main()
