"""Draws common/about_logo.xpm, the 80 x 80 five-colour logo of the About dialog: sun and cloud in a round sky."""
import math
import sys
from pathlib import Path

from PIL import Image, ImageDraw

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, str(Path(__file__).resolve().parent))
from xpm import write_xpm  # noqa: E402

SIZE = 80
FINE = 8  # shapes are drawn eight times larger and reduced by vote, which rounds them without new colours

ORANGE, BLACK, BLUE, CYAN, NAVY = range(5)
COLOURS = [(" ", "#FF8040"), ("O", "#000000"), ("X", "#0000FF"), (".", "#00FFFF"), ("o", "#000080")]

SKY = ((40, 40), 37)
SUN = ((32, 31), 11.5)
CLOUD = [((47, 46), 10.5), ((36, 52), 7.5), ((58, 50), 8), ((52, 55), 7), ((41, 56), 6)]
CLOUD_BOTTOM = 59.5


def fine_mask(draw_fn):
    img = Image.new("L", (SIZE * FINE, SIZE * FINE), 0)
    draw_fn(ImageDraw.Draw(img), FINE)
    px = img.load()
    out = [[False] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            hits = sum(px[x * FINE + i, y * FINE + j] > 0 for i in range(FINE) for j in range(FINE))
            out[y][x] = hits * 2 >= FINE * FINE
    return out


def circle(d, f, centre, r):
    (x, y) = centre
    d.ellipse(((x - r) * f, (y - r) * f, (x + r) * f, (y + r) * f), fill=255)


def draw_rays(d, f):
    (cx, cy), r = SUN
    for k in range(8):
        a = math.radians(k * 45 - 90)
        r0, r1 = r + 3, r + (10 if k % 2 == 0 else 8.5)
        half = math.radians(11)
        d.polygon([((cx + r0 * math.cos(a - half)) * f, (cy + r0 * math.sin(a - half)) * f),
                   ((cx + r1 * math.cos(a)) * f, (cy + r1 * math.sin(a)) * f),
                   ((cx + r0 * math.cos(a + half)) * f, (cy + r0 * math.sin(a + half)) * f)], fill=255)


def draw_cloud(d, f):
    for centre, r in CLOUD:
        circle(d, f, centre, r)
    d.rectangle((37 * f, 50 * f, 58 * f, CLOUD_BOTTOM * f), fill=255)
    d.rectangle((0, CLOUD_BOTTOM * f, SIZE * f, SIZE * f), fill=0)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else \
        Path(__file__).resolve().parents[2] / "common" / "about_logo.xpm"
    sky = fine_mask(lambda d, f: circle(d, f, *SKY))
    sun = fine_mask(lambda d, f: circle(d, f, *SUN))
    rays = fine_mask(draw_rays)
    cloud = fine_mask(draw_cloud)

    def at(grid, x, y):
        return 0 <= x < SIZE and 0 <= y < SIZE and grid[y][x]

    def rim(grid, x, y, width=1):
        """Inside the shape and within width pixels of its border."""
        return grid[y][x] and not all(at(grid, x + dx, y + dy) for dx in range(-width, width + 1)
                                      for dy in range(-width, width + 1) if abs(dx) + abs(dy) <= width)

    (scx, scy), _ = SKY
    rows = [[ORANGE] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if not sky[y][x]:
                continue
            if rim(sky, x, y):
                c = BLACK
            elif rim(sky, x, y, 3) or (x - scx) + (y - scy) > 30 and rim(sky, x, y, 5):
                c = NAVY  # a deeper band round the sky, wider at the lower right
            else:
                c = BLUE
            if rays[y][x]:
                c = ORANGE
            if sun[y][x]:
                c = BLACK if rim(sun, x, y) else ORANGE
            if cloud[y][x]:
                if rim(cloud, x, y):
                    c = BLACK
                elif rim(cloud, x, y, 2) and not at(cloud, x, y + 3):
                    c = BLUE  # shade along the flat base
                else:
                    c = CYAN
            rows[y][x] = c
    # A one-pixel black gap between cloud and sun keeps the two shapes apart.
    for y in range(SIZE):
        for x in range(SIZE):
            if sun[y][x] and not cloud[y][x] and any(at(cloud, x + dx, y + dy) for dx in (-1, 0, 1)
                                                    for dy in (-1, 0, 1)):
                rows[y][x] = BLACK

    write_xpm(target, "about_logo_xpm", SIZE, SIZE, COLOURS, rows,
              "About dialog logo, 80 x 80, five colours; made by tools/art/make_about_logo.py")
    print(f"{target}: {SIZE}x{SIZE}")


if __name__ == "__main__":
    main()
