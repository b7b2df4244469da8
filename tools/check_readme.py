#!/usr/bin/env python3
"""Checks README.md against the programs it describes, so that neither drifts from the other.

The README's command lines are read from its fenced ```sh blocks and run as written, one block
at a time, in a network namespace of their own (the fixed ports they name, 8611 among them, are
then nobody else's): the relay and the stand-ins are started as shown, and the pages and pictures
fetched with curl are looked at. Lines that need a user manager, root, a package install, the
internet or a display are listed with the reason they are not run. Besides: the relay's options in
the README's synopsis and table, its --help and its manual page are the same; --version matches
the manual page; the man page's systemctl lines are the README's; the staged program folders are
as the README lists them.

Usage: check_readme.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(SOURCE, "README.md")
RELAY_MAN = os.path.join(SOURCE, "data", "man", "cirrane-relais.1")
NAMESPACE_MARK = "CIRRANE_README_CHECK_IN_NAMESPACE"

# Lines not run, first match wins: (pattern, reason).
SKIPPED = [
    (r"^\s*sudo\b|\bapt-get\b|\bdpkg\b", "needs root and a package install"),
    (r"install-deps\.sh", "installs Debian packages (root)"),
    (r"systemctl\s+--user|systemd-socket-activate", "needs a user manager (systemd --user)"),
    (r"\bsystemctl\b|\bjournalctl\b", "needs root and the system manager (systemd)"),
    (r"(^|\s|>)/etc/", "writes under /etc (root)"),
    (r"customer-api\.", "needs a paid key and the internet (the commercial service)"),
    (r"\bmake\s+run\b", "needs the internet (a live forecast)"),
    (r"\bmake\s+install\b|cmake\s+--install", "installs into a system prefix (root)"),
    (r"\bmake\s+package\b", "builds the Debian package (dpkg-dev, lintian; root to install it)"),
    (r"\bmake\s+(test|fuzz|bench|compile|build)\b|cmake\s+--(preset|build)|\bctest\b|xvfb-run",
     "builds or tests the whole project, which is what runs this check"),
    (r"replay-picture-corpus\.sh", "replays a fuzzing corpus under valgrind for minutes (a build and a corpus first)"),
    (r"\bnpm\b|gen_towns\.js", "needs the npm registry (the internet) and rewrites data/"),
    (r"tools/art/", "regenerates the committed pictures"),
    (r"(^|[\s/])(cirrane|vestora)(\s|$)|screenshot_report\.sh", "needs a display: the whole-program tests start it under Xvfb"),
]
# Lines run: the relay, the stand-ins, curl, and stopping what the block started.
RUN = re.compile(r"^\s*(cirrane-relais|build/Relais/cirrane-relais|build/tests/fake-upstream|"
                 r"build/tests/forecast-server|curl|kill)\b")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def fenced_blocks(text):
    """(language, first line number, lines) of every fenced block."""
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        opening = re.match(r"^```(\S*)\s*$", lines[i])
        if opening:
            start = i + 1
            j = start
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            blocks.append((opening.group(1), start + 1, lines[start:j]))
            i = j + 1
        else:
            i += 1
    return blocks


def options_in(text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*[a-z]", text))


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=30, **kw)


def check_options(blocks, readme, relay):
    synopsis = [b for b in blocks if b[0] == "" and b[2] and b[2][0].startswith("cirrane-relais ")]
    if not synopsis:
        fail("README shows no synopsis block of cirrane-relais")
        return
    shown = options_in("\n".join(synopsis[0][2]))
    table = set(re.findall(r"^\|\s*`(--[a-z-]+)", readme, re.M))

    helped = run([relay, "--help"])
    if helped.returncode != 0 or helped.stderr:
        fail(f"cirrane-relais --help: status {helped.returncode}, said {helped.stderr!r}")
    from_help = set(re.findall(r"^\s{2}(--[a-z-]+)", helped.stdout, re.M))

    man = open(RELAY_MAN, encoding="utf-8").read()
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", man, re.S | re.M)
    from_man = set()
    if section:
        for line in section.group(1).split("\n"):
            found = re.match(r"^\.BI?\s+((?:\\-){2}[a-z\\-]+)", line)
            if found:
                from_man.add(found.group(1).replace("\\-", "-"))

    print(f"options of --help: {' '.join(sorted(from_help))}")
    for what, names in (("the README's synopsis", shown), ("the README's option table", table | {"--help", "--version"}),
                        ("the manual page", from_man)):
        if names != from_help:
            fail(f"{what} and --help differ: only in {what}: {sorted(names - from_help)}, "
                 f"only in --help: {sorted(from_help - names)}")

    version = run([relay, "--version"])
    words = version.stdout.split()
    if version.returncode != 0 or len(words) != 2 or words[0] != "cirrane-relais":
        fail(f"cirrane-relais --version: status {version.returncode}, printed {version.stdout!r}")
    else:
        th = re.search(r'^\.TH .*"cirrane\\-relais ([^"]+)"', man, re.M)
        if not th or th.group(1) != words[1]:
            fail(f"the manual page is of version {th.group(1) if th else '?'}, the program says {words[1]}")

    bad = run([relay, "--no-such-option"])
    if bad.returncode != 2 or bad.stderr.count("\n") != 1:
        fail(f"a bad option: status {bad.returncode} (README: 2), said {bad.stderr!r}")


def check_man_commands(readme):
    man = open(RELAY_MAN, encoding="utf-8").read().split("\n")
    # The commands the page sets apart on lines of their own, for a reader to type.
    for previous, line in zip(man, man[1:]):
        if previous != ".RS" or "systemctl" not in line or not line.startswith(".B"):
            continue
        command = re.sub(r"^\.BR?\s+", "", line).replace("\\-", "-").replace("\\%", "").strip('"')
        command = re.sub(r'"\s*;?$', "", command).rstrip(" ;.,")
        if command not in readme:
            fail(f"the manual page shows `{command}`, the README does not")
        else:
            print(f"manual and README agree: {command}")


def check_staged(blocks, build):
    listing = [b for b in blocks if b[2] and b[2][0] == "build/Cirrane/"]
    if not listing:
        fail("README shows no listing of the staged folders")
        return
    folder = None
    expected = {}
    for line in listing[0][2]:
        top = re.match(r"^(build/\S+)/$", line)
        if top:
            folder = top.group(1)
            expected[folder] = (set(), set())
            continue
        if folder and line.startswith("  "):
            head = re.split(r"\s{2,}", line.strip(), maxsplit=1)
            optional = len(head) > 1 and "not shipped" in head[1]
            for name in head[0].split(", "):
                (expected[folder][1] if optional else expected[folder][0]).add(name.rstrip("/"))
    for folder, (required, optional) in expected.items():
        path = os.path.join(build, folder[len("build/"):])
        if not os.path.isdir(path):
            fail(f"README lists {folder}/, the build has no such folder")
            continue
        present = set(os.listdir(path))
        missing = set(required) - present
        unlisted = present - set(required) - optional
        if missing or unlisted:
            fail(f"{folder}/: listed but not staged {sorted(missing)}, staged but not listed {sorted(unlisted)}")
        else:
            print(f"{folder}/ holds what the README lists")


def classify(line):
    for pattern, reason in SKIPPED:
        if re.search(pattern, line):
            return "skip", reason
    if RUN.match(line):
        return "run", None
    return "unknown", None


def port_of(line):
    for pattern in (r"--listen[= ]\S*:(\d+)", r"--port[= ](\d+)", r"forecast-server\s+(\d+)"):
        found = re.search(pattern, line)
        if found:
            return int(found.group(1))
    if re.match(r"^\s*(build/Relais/)?cirrane-relais\b", line):
        return 8611
    return None


WAIT_PORT = """
wait_port() {
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}
"""


def run_block(numbered, build, work):
    """Runs one ```sh block's lines (README line number, text) as written, in their order."""
    number = numbered[0][0]
    lines = [line for _, line in numbered]
    # Whatever the block started ends with it, also when a line fails.
    script = ["set -u", WAIT_PORT, "trap 'kill $(jobs -p) 2>/dev/null; wait' EXIT"]
    fetched = []
    claims = []
    for line_number, line in numbered:
        where = f"README line {line_number}"
        script.append(line)
        background = re.search(r"&\s*(#.*)?$", line) is not None
        if background:
            port = port_of(line)
            if port is None:
                fail(f"{where}: cannot tell where `{line}` listens")
                return
            script.append(f'wait_port {port} || {{ echo "CHECK: {where}: nothing listens on {port}"; exit 1; }}')
        else:
            script.append(f'__status=$?; [ $__status -eq 0 ] || {{ echo "CHECK: {where} ended with status $__status"; exit 1; }}')
        output = re.search(r"\s-o\s+(\S+)", line)
        if line.lstrip().startswith("curl") and output:
            fetched.append((where, output.group(1)))
        claim = re.search(r"#\s*prints:\s*(.+)$", line)
        if claim:
            claims.append((where, claim.group(1).strip()))

    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    for name in os.listdir(work):
        if name not in ("build", "home"):
            path = os.path.join(work, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, PATH=f"{build}/Relais:{build}/tests:{env.get('PATH', '/usr/bin:/bin')}",
               TMPDIR=os.path.join(work, "home"))
    try:
        done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=env, capture_output=True, text=True,
                              timeout=120)
    except subprocess.TimeoutExpired:
        fail(f"the block at README line {number} did not end within 120 s")
        return
    said = done.stdout + done.stderr
    for line in said.split("\n"):
        if line.startswith("CHECK: "):
            fail(line[len("CHECK: "):] + f" (the block said: {said.strip()!r})")
    if done.returncode != 0:
        if not any(l.startswith("CHECK: ") for l in said.split("\n")):
            fail(f"the block at README line {number} ended with status {done.returncode}: {said.strip()!r}")
        return
    for where, text in claims:
        if text not in said:
            fail(f"{where} says it prints `{text}`; it printed {said.strip()!r}")
        else:
            print(f"{where}: printed `{text}`")
    for where, name in fetched:
        path = os.path.join(work, name)
        data = open(path, "rb").read() if os.path.isfile(path) else b""
        if name.endswith(".gif"):
            good = data.startswith(b"GIF8")
        else:
            good = b"Pr\xe9vision pour le" in data
        if not good:
            fail(f"{where}: {name} is not what it names ({len(data)} bytes: {data[:60]!r})")
        else:
            print(f"{where}: fetched {name}, {len(data)} bytes")
    cache = os.path.join(home, ".cache", "cirrane-relais")
    if any("fake-upstream" in l for l in lines) and os.path.isdir(cache) and any(os.scandir(cache)):
        fail(f"the block at README line {number} puts the stand-in's answers into the user's cache {cache}")


def namespace_ready():
    """True inside a network namespace with loopback up, re-running this script there if need be."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        up = run(["ip", "link", "set", "lo", "up"])
        return up.returncode == 0
    if shutil.which("unshare") is None or shutil.which("ip") is None:
        return False
    probe = subprocess.run(["unshare", "-rn", "ip", "link", "set", "lo", "up"], capture_output=True)
    if probe.returncode != 0:
        return False
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    done = subprocess.run(["unshare", "-rn", sys.executable] + sys.argv, env=env)
    sys.exit(done.returncode)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n")[-1], file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    in_namespace = namespace_ready()
    relay = os.path.join(build, "Relais", "cirrane-relais")
    readme = open(README, encoding="utf-8").read()
    blocks = fenced_blocks(readme)

    runnable = []
    for language, number, lines in blocks:
        if language != "sh":
            continue
        kept = []
        # A line ended by a backslash goes on with the next: one command, checked and run whole.
        joined = []
        for offset, line in enumerate(lines):
            if joined and joined[-1][1].endswith("\\"):
                joined[-1] = (joined[-1][0], joined[-1][1][:-1].rstrip() + " " + line.strip())
            else:
                joined.append((offset, line))
        for offset, line in joined:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            kind, reason = classify(line)
            where = f"README line {number + offset}"
            if kind == "skip":
                print(f"skipped, {reason}: {where}: {line.strip()}")
            elif kind == "unknown":
                fail(f"{where}: no rule of {os.path.basename(__file__)} says how to check `{line.strip()}`")
            else:
                kept.append((number + offset, line))
        if kept:
            runnable.append(kept)

    check_options(blocks, readme, relay)
    check_man_commands(readme)
    check_staged(blocks, build)

    if not in_namespace:
        print("skipped, needs a network namespace of its own (unshare -rn, then ip link set lo up), which this "
              "machine refuses: the README's servers listen on fixed ports (8611 among them) that outside one "
              "may belong to someone else")
    else:
        work = tempfile.mkdtemp(prefix="cirrane-readme-")
        try:
            os.symlink(build, os.path.join(work, "build"))
            for numbered in runnable:
                # Skipped lines (the viewer, systemctl) are left out; the block's order is kept.
                print(f"running the block from README line {numbered[0][0]} ({len(numbered)} lines)")
                run_block(numbered, build, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    if failures:
        print(f"{len(failures)} disagreement(s) between the README and the programs")
        return 1
    print("README and programs agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
