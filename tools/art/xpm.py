"""Writes indexed pictures as XPM text in C syntax (a static const char* const array)."""

# Printable characters that need no escaping inside a C string, the usual order of XPM writers.
CHARS = (" .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|")


def write_xpm(path, name, width, height, colours, rows, comment):
    """colours: list of (chars, colour text such as '#FF8040' or 'None'); rows: lists of colour indices."""
    cpp = len(colours[0][0])
    assert all(len(c) == cpp for c, _ in colours)
    assert len(rows) == height and all(len(r) == width for r in rows)
    lines = [f'"{width} {height} {len(colours)} {cpp}",']
    lines += [f'"{c} c {v}",' for c, v in colours]
    lines += ['"' + "".join(colours[i][0] for i in row) + '",' for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    text = "/* XPM */\n/* " + comment + " */\n"
    text += f"static const char* const {name}[] = {{\n" + "\n".join(lines) + "\n};\n"
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


def codes(count):
    """Pixel codes for count colours: one character while they suffice, else two."""
    if count <= len(CHARS):
        return list(CHARS[:count])
    return [a + b for a in CHARS for b in CHARS][:count]
