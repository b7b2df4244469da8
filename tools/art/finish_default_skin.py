"""Turns the raw rsvg renders of the default skin into the four committed pictures and checks the layout."""
import sys
from pathlib import Path

from PIL import Image, ImageChops

REPORT_W, REPORT_H = 400, 280


def read_geometry(path):
    rows = [line.split() for line in Path(path).read_text().splitlines() if line.strip()]
    if len(rows) != 6 or any(len(r) != 4 for r in rows[:5]) or len(rows[5]) != 2:
        sys.exit(f"{path}: expected five 'x y w h' lines and one 'x y' line")
    buttons = [tuple(int(v) for v in r) for r in rows[:5]]
    report = tuple(int(v) for v in rows[5])
    return buttons, report


def flatten(path):
    # rsvg writes RGBA; the skin format keeps RGB only, so settle every pixel on an opaque colour.
    img = Image.open(path).convert("RGBA")
    base = Image.new("RGBA", img.size, (255, 255, 255, 255))
    return Image.alpha_composite(base, img).convert("RGB")


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def main():
    raw_dir, out_dir, geometry = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    buttons, report = read_geometry(geometry)

    # The window is cut hard at the mask: no grey may survive, only outside (white) and inside (black).
    grey = flatten(raw_dir / "mask.png").convert("L")
    mask = grey.point(lambda v: 0 if v < 128 else 255).convert("RGB")

    normal = flatten(raw_dir / "normal.png")
    active = normal.copy()
    hover = normal.copy()
    # Only the button rectangles may differ between the three looks: take them from their own renders and keep
    # every other pixel from the normal picture, so anti-aliasing noise elsewhere cannot leak in.
    raw_active = flatten(raw_dir / "active.png")
    raw_hover = flatten(raw_dir / "hover.png")
    for x, y, w, h in buttons:
        box = (x, y, x + w, y + h)
        active.paste(raw_active.crop(box), box)
        hover.paste(raw_hover.crop(box), box)

    size = mask.size
    problems = []
    # The drawing and geometry.txt must agree: a state drawn outside its rectangle means a button moved in one
    # and not in the other.
    for name, raw in (("active", raw_active), ("hover", raw_hover)):
        diff = ImageChops.difference(normal, raw).convert("L")
        for x, y, w, h in buttons:
            diff.paste(0, (x, y, x + w, y + h))
        if diff.getbbox() is not None:
            problems.append(f"{name} drawing differs outside the button rectangles at {diff.getbbox()}")
    if any(img.size != size for img in (normal, active, hover)):
        problems.append("pictures differ in size")
    report_rect = (report[0], report[1], REPORT_W, REPORT_H)
    inside = lambda r: r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= size[0] and r[1] + r[3] <= size[1]
    all_black = lambda r: mask.crop((r[0], r[1], r[0] + r[2], r[1] + r[3])).convert("L").getextrema() == (0, 0)
    if not inside(report_rect) or not all_black(report_rect):
        problems.append("report area not fully inside the window")
    for i, b in enumerate(buttons):
        if not inside(b) or not all_black(b):
            problems.append(f"button {i} not fully inside the window")
        if overlaps(b, report_rect):
            problems.append(f"button {i} overlaps the report area")
        for j in range(i):
            if overlaps(b, buttons[j]):
                problems.append(f"buttons {j} and {i} overlap")
        box = (b[0], b[1], b[0] + b[2], b[1] + b[3])
        for name, img in (("active", active), ("hover", hover)):
            if ImageChops.difference(normal.crop(box), img.crop(box)).getbbox() is None:
                problems.append(f"button {i}: {name} look equals the normal look")
    if set(mask.convert("L").getdata()) != {0, 255}:
        problems.append("mask is not pure black and white")
    if problems:
        sys.exit("default skin: " + "; ".join(problems))

    out_dir.mkdir(parents=True, exist_ok=True)
    for name, img in (("mask", mask), ("normal", normal), ("active", active), ("hover", hover)):
        img.save(out_dir / f"{name}.png", optimize=True)
    print(f"default skin {size[0]}x{size[1]}, report at {report}, buttons {buttons}")


if __name__ == "__main__":
    main()
