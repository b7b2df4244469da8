#!/usr/bin/env python3
"""Prints the colours (rrggbb) at the given x,y points of an xwd dump read from standard input."""
import struct
import sys


def main():
    dump = sys.stdin.buffer.read()
    fields = struct.unpack(">25I", dump[:100])
    header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colour_count = fields[19]
    if bits_per_pixel not in (24, 32) or depth < 24:
        sys.exit(f"screen_pixel: only 24-bit colour, not {depth} bits in {bits_per_pixel}")
    size = bits_per_pixel // 8
    pixels = header_size + colour_count * 12
    order = "little" if byte_order == 0 else "big"
    for point in sys.argv[1:]:
        x, y = (int(v) for v in point.split(","))
        if not (0 <= x < width and 0 <= y < height):
            sys.exit(f"screen_pixel: {point} lies outside {width}x{height}")
        at = pixels + y * bytes_per_line + x * size
        value = int.from_bytes(dump[at : at + size], order)
        rgb = [(value & m) >> (m & -m).bit_length() - 1 for m in masks]
        print("%02x%02x%02x" % tuple(rgb))


main()
