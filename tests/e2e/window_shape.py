#!/usr/bin/env python3
"""Prints "in" or "out" for each x,y point (window coordinates): whether the X window's bounding
shape holds it. Usage: window_shape.py WINDOW_ID x,y..."""
import ctypes
import sys


class Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


def main():
    xlib = ctypes.CDLL("libX11.so.6")
    xext = ctypes.CDLL("libXext.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xext.XShapeGetRectangles.restype = ctypes.POINTER(Rectangle)
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("window_shape: cannot open the display")
    count, ordering = ctypes.c_int(), ctypes.c_int()
    shape_bounding = 0
    found = xext.XShapeGetRectangles(ctypes.c_void_p(display), ctypes.c_ulong(int(sys.argv[1], 0)),
                                     shape_bounding, ctypes.byref(count), ctypes.byref(ordering))
    rects = [found[i] for i in range(count.value)]
    for point in sys.argv[2:]:
        x, y = (int(v) for v in point.split(","))
        inside = any(r.x <= x < r.x + r.width and r.y <= y < r.y + r.height for r in rects)
        print("in" if inside else "out")


main()
