#!/usr/bin/env python3
"""Reads a running program's accessible tree over AT-SPI, as a screen reader does.

accessible_tree.py PID buttons        -- the frame's name, then each push button's name and tooltip
accessible_tree.py PID focused        -- the names of the objects that have the keyboard
accessible_tree.py PID describe NAME  -- the description of the object named NAME
accessible_tree.py PID items          -- the name of each list item, in order
accessible_tree.py PID press NAME     -- activates the push button named NAME, as a screen reader can
Waits up to 10 s for the program to appear on the bus; prints one line per item.
"""
import sys
import time

import pyatspi


def application(pid):
    for _ in range(200):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.05)
    sys.exit(f"no application with process {pid} on the accessibility bus")


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    what = sys.argv[2]
    app = application(pid)
    nodes = list(walk(app))
    if what == "buttons":
        frames = [n for n in nodes if n.getRole() == pyatspi.ROLE_FRAME]
        for frame in frames:
            print(f"frame {frame.name}")
        for node in nodes:
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                print(f"button {node.name}")
    elif what == "focused":
        for node in nodes:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                print(node.name)
    elif what == "describe":
        for node in nodes:
            if node.name == sys.argv[3]:
                print(node.description)
    elif what == "items":
        for node in nodes:
            if node.getRole() == pyatspi.ROLE_LIST_ITEM:
                print(node.name)
    elif what == "press":
        buttons = [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == sys.argv[3]]
        if not buttons:
            sys.exit(f"no push button named {sys.argv[3]}")
        buttons[0].queryAction().doAction(0)
    else:
        sys.exit(f"unknown request {what}")


if __name__ == "__main__":
    main()
