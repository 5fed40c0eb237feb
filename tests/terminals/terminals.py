#!/usr/bin/env python3
"""zolmar in real terminal emulators: xterm, urxvt, PuTTY's pterm and xfce4-terminal (VTE) under
Xvfb, GNU screen and tmux inside xterm. Real X key events (xdotool) are typed into the terminal; each case checks the command
line the recording interpreter got, the bells zolmar rang (its standard output goes through
tee), its exit code and, where the terminal answers, the cursor shape a command and the shell
found. A screenshot of the first menu in each terminal (xwd) is compared cell by cell with the
picture zolmar-bsv makes of the same screen file: each cell's colours (its background, and its
ink where the glyph has any) as colour numbers of the palette each picture uses. The fonts
differ, so glyph shapes are not compared; a blank cell and a glyph still differ, and which glyph
a cell holds is what the libvterm end-to-end tests check.

Pacing never sleeps for a fixed time: after each key group the runner waits, with a deadline,
until zolmar has read bytes from the terminal and has slept in poll() without a timeout (nothing
held back for an Esc) for a moment, seen in /proc. "Fast" Esc cases type Esc and the next key in
one xdotool call, well inside a multiplexer's escape time; "slow" ones wait until zolmar has
taken the Esc. Pictures are taken again until the terminal has drawn.

Usage: terminals.py --bin DIR [--data DIR] [--terminal NAME]... [--only SUBSTRING] [--verbose]
Each --terminal runs that terminal's cases alone (CTest runs each terminal as a test of its own,
each on a display of its own, side by side).
Exit status: 0 all cases passed, 1 a case failed, 77 a program the cases need is missing.
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DEADLINE = 10.0  # seconds for any one condition
QUIET = 0.06  # seconds zolmar stays idle before the next keys are typed
PARAM = b"2\r\nC:\\IN\\\r\nYES\r\n/dsz\r\n/rx\r\n"
SCREENS = ["TTYPE.BSV", "single.bsv", "batch.bsv", "rate.bsv", "recovr.bsv"]
NEEDED = ["Xvfb", "xdotool", "xwd"]
# The programs each terminal's cases run, beside those.
NEEDED_BY = {"xterm": ["xterm"], "urxvt": ["urxvt"], "pterm": ["pterm"],
             "xfce4-terminal": ["xfce4-terminal"], "screen": ["xterm", "screen"],
             "tmux": ["xterm", "tmux"]}


TERMINALS = ["xterm", "urxvt", "pterm", "xfce4-terminal", "screen", "tmux"]
# Found by their title rather than their resource name.
TITLED = ("pterm", "xfce4-terminal")
MULTIPLEXERS = ("screen", "tmux")


def wait_for(condition, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > end:
            raise TimeoutError("waited %.0f s for %s" % (deadline, what))
        time.sleep(0.005)


class Display:
    """An Xvfb server on a free display number (-displayfd)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def read_proc(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name)) as f:
            return f.read()
    except OSError:
        return ""


def bytes_read(pid):
    for line in read_proc(pid, "io").splitlines():
        if line.startswith("rchar:"):
            return int(line.split()[1])
    return -1


def waits_for_keys(pid):
    """zolmar sleeps in poll() with no timeout: every key it got is dealt with."""
    fields = read_proc(pid, "syscall").split()
    if not fields:
        return False
    if fields[0] == "7":  # poll(fds, nfds, timeout)
        return int(fields[3], 16) in (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)
    if fields[0] == "271":  # ppoll(fds, nfds, timeout pointer, ...)
        return int(fields[3], 16) == 0
    return False


class Run:
    """One run of zolmar in a fresh installation, in one terminal."""

    def __init__(self, layer, terminal, name, options):
        self.layer = layer
        self.terminal = terminal
        self.dir = tempfile.mkdtemp(prefix="zt-", dir=layer.scratch)
        self.window_name = "zt%d" % layer.next_id()
        self.options = options
        self.write("param.dat", PARAM)
        for screen in SCREENS:
            shutil.copy(os.path.join(layer.data, screen), os.path.join(self.dir, screen))
        query = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cursor_shape.py")
        # The recording interpreter: the command line, and the cursor shape the command found.
        self.write("comspec.sh", (
            "#!/bin/sh\n"
            "printf '%%s\\n' \"$2\" >> '%(d)s/commands.log'\n"
            "[ -n \"$ZT_QUERY\" ] && python3 '%(q)s' >> '%(d)s/command-shapes' 2>/dev/null\n"
            "exit 0\n" % {"d": self.dir, "q": query}
        ).encode(), 0o755)
        before = options.get("before", "")
        if terminal == "urxvt":
            # Its stock colours, but the sixteen of xterm (OSC 4), so that pictures compare alike.
            before += "".join("printf '\\033]4;%d;#%06X\\007'\n" % (number, value)
                              for number, value in enumerate(XTERM_COLOURS))
        query_line = ""
        if options.get("query_shape"):
            query_line = "python3 '%s' > '%s/end-shape' 2>/dev/null\n" % (query, self.dir)
        self.write("run.sh", (
            "#!/bin/sh\n"
            "cd '%(d)s'\n"
            "%(before)s"
            "{ sh -c 'echo $$ > %(d)s/pid; exec \"$0\"' '%(z)s'; echo $? > '%(d)s/status'; }"
            " | tee '%(d)s/out'\n"
            "%(query)s"
            "touch '%(d)s/done'\n"
            "%(after)s" % {"d": self.dir, "z": os.path.join(layer.bin, "zolmar"),
                           "before": before, "query": query_line,
                           "after": options.get("after", "")}).encode(), 0o755)
        self.process = None
        self.window = None
        self.pid = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data, mode=0o644):
        with open(self.path(name), "wb") as f:
            f.write(data)
        os.chmod(self.path(name), mode)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def command(self):
        run = ["sh", self.path("run.sh")]
        geometry = self.options.get("geometry", "80x25")
        colours = ["-fg", "black", "-bg", "white"] if self.options.get("black_on_white") else []
        xterm = ["xterm", "-name", self.window_name, "-geometry", geometry, "-b", "0", "-u8",
                 "-xrm", "XTerm*cursorBlink: false"] + colours
        if self.terminal == "xterm":
            return xterm + ["-e"] + run
        if self.terminal == "urxvt":
            return ["urxvt", "-name", self.window_name, "-geometry", geometry, "-b", "0", "+sb",
                    "-fg", "black", "-bg", "white", "-e"] + run
        if self.terminal == "pterm":
            return ["pterm", "-T", self.window_name, "-geometry", geometry, "-sb-", "-e"] + run
        if self.terminal == "xfce4-terminal":
            # Its own settings as they come (HOME is the layer's), but no menu bar or scroll bar,
            # and no title from the program.
            return ["xfce4-terminal", "--disable-server", "--title", self.window_name,
                    "--dynamic-title-mode", "none", "--geometry", geometry, "--hide-menubar",
                    "--hide-scrollbar", "--hide-toolbar", "-x"] + run
        # Inside a multiplexer the program cannot ask xterm for ESC-prefixed Alt keys: xterm is
        # set up for them, as zolmar(1) says.
        # It says it has 256 colours (TERM xterm-256color), as most xterms are set up: tmux
        # otherwise learns it only from the answers to its own questions, and draws what comes
        # before them in the eight colours of plain xterm.
        if self.terminal in MULTIPLEXERS:
            xterm += ["-xrm", "XTerm*metaSendsEscape: true", "-tn", "xterm-256color"]
        if self.terminal == "screen":
            return xterm + ["-e", "screen", "-c", self.layer.screenrc] + run
        return xterm + ["-e", "tmux", "-S", self.path("tmux.sock"), "-f", self.layer.tmux_conf,
                        "new-session"] + run

    def start(self):
        env = dict(os.environ)
        env.update({"DISPLAY": self.layer.display.name, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                    "COMSPEC": self.path("comspec.sh"), "SCREENDIR": self.layer.screendir})
        # What the terminal the tests were started from says of itself is not this terminal's.
        for name in ("TMUX", "STY", "COLORTERM", "VTE_VERSION", "KITTY_WINDOW_ID", "MLTERM"):
            env.pop(name, None)
        if self.terminal in TITLED:
            # Their settings and caches in the layer's own home; no session bus; glyphs without
            # the shades of antialiasing, which would read as colours of their own.
            env.update({"HOME": self.layer.home, "NO_AT_BRIDGE": "1",
                        "FONTCONFIG_FILE": self.layer.fontconfig})
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.update(self.options.get("env", {}))
        self.process = subprocess.Popen(self.command(), env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        by = "--name" if self.terminal in TITLED else "--classname"
        self.window = wait_for(lambda: self.layer.xdotool(
            "search", "--onlyvisible", by, self.window_name).split(), "the window")[0]
        self.layer.xdotool("windowfocus", self.window)
        pid_text = wait_for(lambda: (self.read("pid") or b"").strip(), "zolmar to start")
        self.pid = int(pid_text)
        wait_for(lambda: waits_for_keys(self.pid), "zolmar to wait for keys")

    def keys(self, *names, delay=12):
        """Types the keys in one xdotool call and waits until zolmar has dealt with them: it has
        read, and has waited for keys with nothing held for QUIET seconds, longer than its Esc
        timeout and than the terminal takes between the keys of one call."""
        before = bytes_read(self.pid)
        self.layer.xdotool("key", "--delay", str(delay), *names)
        quiet = {"since": None, "read": before}

        def dealt_with():
            if self.read("status") is not None:
                return True
            read = bytes_read(self.pid)
            if read <= before or read != quiet["read"] or not waits_for_keys(self.pid):
                quiet.update(since=None, read=read)
                return False
            if quiet["since"] is None:
                quiet["since"] = time.monotonic()
            return time.monotonic() - quiet["since"] >= QUIET

        wait_for(dealt_with, "keys %s" % (names,))

    def finish(self):
        wait_for(lambda: self.read("done") is not None, "the end of the run")
        return int(self.read("status").strip())

    def screenshot(self):
        out = self.path("shot.xwd")
        subprocess.run(["xwd", "-silent", "-id", self.window, "-out", out], check=True,
                       env={"DISPLAY": self.layer.display.name, "PATH": os.environ["PATH"]})
        return read_xwd(out)

    def close(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def read_xwd(path):
    """A 24/32-bit ZPixmap XWD file: (width, height, rows of (r, g, b))."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask, ncolors = header[14], header[15], header[16], header[19]
    if bits_per_pixel != 32:
        raise RuntimeError("unexpected XWD depth %d" % bits_per_pixel)
    start = header_size + ncolors * 12
    fmt = "<I" if byte_order == 0 else ">I"
    shift = {mask: (mask & -mask).bit_length() - 1 for mask in (red_mask, green_mask, blue_mask)}
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * 4]
        row = []
        for (value,) in struct.iter_unpack(fmt, line):
            row.append(((value & red_mask) >> shift[red_mask],
                        (value & green_mask) >> shift[green_mask],
                        (value & blue_mask) >> shift[blue_mask]))
        rows.append(row)
    return width, height, rows


def read_png(path):
    """A PNG file (8-bit, or a palette of 1 to 8 bits): (width, height, rows of (r, g, b))."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise RuntimeError(path + " is no PNG file")
    at, idat, palette = 8, b"", []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"PLTE":
            palette = [tuple(chunk[i:i + 3]) for i in range(0, len(chunk), 3)]
        elif kind == b"IDAT":
            idat += chunk
    if interlace or (depth != 8 and colour_type != 3):
        raise RuntimeError("unexpected PNG form in " + path)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    raw = zlib.decompress(idat)
    stride = (width * channels * depth + 7) // 8
    channels = max(1, channels * depth // 8)  # bytes per pixel, as the filters count them
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + predictor) & 0xFF
        previous = line
        row = []
        for x in range(width):
            pixel = line[x * channels:(x + 1) * channels]
            if colour_type == 3:
                bit = x * depth
                index = (line[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                row.append(palette[index])
            elif channels <= 2:
                row.append((pixel[0],) * 3)
            else:
                row.append(tuple(pixel[:3]))
        rows.append(row)
    return width, height, rows


def cell_colours(pixels, x0, y0, width, height):
    """The colours that cover a cell: its background, and its ink where the glyph has any."""
    counts = {}
    for y in range(y0, y0 + height):
        for x in range(x0, x0 + width):
            counts[pixels[y][x]] = counts.get(pixels[y][x], 0) + 1
    return frozenset(colour for colour, n in counts.items() if n >= 2)


# The sixteen colours by ANSI number: as xterm shows them by default, and as the PC (VGA) does,
# which is what zolmar-bsv's picture shows.
XTERM_COLOURS = [0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
                 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]
VGA_COLOURS = [0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
               0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF]


def xterm_256_colour(index):
    """The colour of an entry of the 256-colour palette's fixed part (16-255)."""
    if index >= 232:
        grey = 8 + 10 * (index - 232)
        return (grey << 16) | (grey << 8) | grey
    levels = [0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF]
    cube = index - 16
    return (levels[cube // 36] << 16) | (levels[cube // 6 % 6] << 8) | levels[cube % 6]


def nearest_256(value):
    def distance(other):
        return sum((((value >> shift) & 0xFF) - ((other >> shift) & 0xFF)) ** 2
                   for shift in (16, 8, 0))
    return min(range(16, 256), key=lambda index: (distance(xterm_256_colour(index)), index))


# The sixteen colours by ANSI number as a 256-colour terminal shows them, where TERM says
# *-256color: the nearest entries of the palette's fixed part, found here on their own. A
# screenshot is read with both lists, each colour taken as the ANSI number it stands for.
PC_IN_256_COLOURS = [xterm_256_colour(nearest_256(value)) for value in VGA_COLOURS]
SHOWN_COLOURS = XTERM_COLOURS + PC_IN_256_COLOURS
# PuTTY's own sixteen, as pterm shows them by default.
PUTTY_COLOURS = [0x000000, 0xBB0000, 0x00BB00, 0xBBBB00, 0x0000BB, 0xBB00BB, 0x00BBBB, 0xBBBBBB,
                 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF]
# The palette each terminal's pictures are read with: VTE says it takes 24-bit colour
# (COLORTERM), so it is sent the VGA values themselves.
SHOWN_BY = {"pterm": PUTTY_COLOURS, "xfce4-terminal": VGA_COLOURS}


def rgb(value):
    return (value >> 16, (value >> 8) & 0xFF, value & 0xFF)


def colour_numbers(cell, palette):
    """The cell's colours as ANSI colour numbers of the palette (a colour outside it stays)."""
    names = {rgb(value): number % 16 for number, value in enumerate(palette)}
    return frozenset(names.get(colour, colour) for colour in cell)


def cell_pixels(width, height, pixels, row, column, columns=80, rows=25):
    """The pixels of one cell (from 0) of a picture of columns x rows cells, as cells() cuts it."""
    cw, ch = width // columns, height // rows
    x0, y0 = (width - columns * cw) // 2 + column * cw, (height - rows * ch) // 2 + row * ch
    return [pixels[y][x] for y in range(y0, y0 + ch) for x in range(x0, x0 + cw)]


def cells(width, height, pixels, palette, columns=80, rows=25):
    """The colours of each cell of a picture of columns x rows cells, centred (a border round
    the cells is left out)."""
    cw, ch = width // columns, height // rows
    x0, y0 = (width - columns * cw) // 2, (height - rows * ch) // 2
    return [[colour_numbers(cell_colours(pixels, x0 + c * cw, y0 + r * ch, cw, ch), palette)
             for c in range(columns)] for r in range(rows)]


# ------------------------------------------------------------------------------------ cases
# A case: the terminals it runs in, the key groups (each typed by one xdotool call, then zolmar is
# waited for), and what it expects.

def key_cases():
    to_prompt = [["S"], ["b"]]  # single file menu, then the JModem file name prompt
    cases = []

    def case(name, steps, line, bells=0, status=0, terminals=TERMINALS, **more):
        for terminal in terminals:
            if isinstance(line, dict):
                expected = line.get(terminal, line.get("*"))
            else:
                expected = line
            cases.append(dict(name=name, terminal=terminal, steps=steps, line=expected,
                              bells=bells if not isinstance(bells, dict) else bells.get(
                                  terminal, bells.get("*")), status=status,
                              **more))

    case("editing keys", to_prompt + [["A", "B", "C", "D"], ["Left", "Left", "Delete"],
                                      ["BackSpace"], ["Home", "X"], ["Insert", "Y"],
                                      ["End", "E"], ["Return"]], "jmodem s2XYDE")
    case("Ctrl+arrows", to_prompt + [["A", "B", "space", "C", "D"], ["ctrl+Left"], ["X"],
                                     ["ctrl+Right", "Z"], ["Return"]], "jmodem s2AB XDZ")
    case("Esc at a menu, slow", [["Escape"], ["b"], ["A"], ["Return"]], "jmodem s2A")
    case("Esc at a menu, fast", [["Escape", "b"], ["A"], ["Return"]], "jmodem s2A",
         terminals=MULTIPLEXERS)
    case("Esc at the prompt, slow", to_prompt + [["A", "B", "C"], ["Escape"], ["D"], ["Return"]],
         "jmodem s2D")
    case("Esc at the prompt, fast", to_prompt + [["A", "B", "C"], ["Escape", "D"], ["Return"]],
         "jmodem s2D", terminals=MULTIPLEXERS)
    case("keypad Enter and signs", to_prompt + [["A", "KP_Add", "KP_Subtract"], ["KP_Enter"]],
         "jmodem s2A+-", terminals=[t for t in TERMINALS if t != "pterm"])
    # PuTTY's keypad in application mode is a VT100's: its + and - send the VT100 keypad's comma
    # and PF4 (zolmar(1), TERMINALS).
    case("keypad Enter", to_prompt + [["A"], ["KP_Enter"]], "jmodem s2A", terminals=["pterm"])
    # With ESC-prefixed Alt keys, a multiplexer sends Alt+key as it sends Esc joined to the key.
    case("Alt+letter at the prompt", to_prompt + [["A", "B", "C"], ["alt+d"], ["Return"]],
         {"*": "jmodem s2ABC", "screen": "jmodem s2d", "tmux": "jmodem s2d"},
         bells={"*": 1, "screen": 0, "tmux": 0})
    case("Alt+digit at the prompt", to_prompt + [["A", "B", "C"], ["alt+1"], ["Return"]],
         {"*": "jmodem s2ABC", "screen": "jmodem s21", "tmux": "jmodem s21"},
         bells={"*": 1, "screen": 0, "tmux": 0})
    case("Ctrl+C at the prompt", to_prompt + [["A", "B"], ["ctrl+c"]], None, status=130)
    case("cursor shape as found", to_prompt + [["A"], ["Return"]], "jmodem s2A",
         terminals=["xterm"], query_shape=True, before="printf '\\033[4 q'\n",
         env={"ZT_QUERY": "1"}, shapes=(b"4\n4\n", b"4\n"))
    case("no shape sent without a prompt", [["Escape"], ["Escape"]], None,
         bells=3, terminals=["xterm"], query_shape=True, before="printf '\\033[6 q'\n",
         shapes=(None, b"6\n"))
    return cases


def run_key_case(layer, c):
    options = {k: c[k] for k in ("query_shape", "before", "env") if k in c}
    run = Run(layer, c["terminal"], c["name"], options)
    try:
        run.start()
        for step in c["steps"]:
            run.keys(*step)
        status = run.finish()
    finally:
        run.close()
    problems = []
    lines = (run.read("commands.log") or b"").decode("utf-8", "replace").splitlines()
    expected_lines = [c["line"], "cls"] if c["line"] else []
    if c["line"] is None and c["status"] == 0:
        expected_lines = ["cls"]
    if lines != expected_lines:
        problems.append("command lines %r, expected %r" % (lines, expected_lines))
    bells = (run.read("out") or b"").count(b"\a")
    if bells != c["bells"]:
        problems.append("%d bells, expected %d" % (bells, c["bells"]))
    if status != c["status"]:
        problems.append("exit code %d, expected %d" % (status, c["status"]))
    if "shapes" in c:
        command_shape, end_shape = c["shapes"]
        got = (run.read("command-shapes"), run.read("end-shape"))
        if got != (command_shape, end_shape):
            problems.append("cursor shapes (command, end) %r, expected %r" % (got, c["shapes"]))
    return problems, run


def screenshot_cases(layer):
    """The first menu in each terminal, cell by cell against zolmar-bsv's picture of TTYPE.BSV
    (the colours by number, as each terminal's palette shows them); and the rows of other
    branches' points that need a picture."""

    def compare_with_tool_picture(terminal):
        reference = os.path.join(layer.scratch, "ttype.png")
        subprocess.run([os.path.join(layer.bin, "zolmar-bsv"), "png",
                        os.path.join(layer.data, "TTYPE.BSV"), reference], check=True,
                       stdout=subprocess.DEVNULL)
        pw, ph, pixels = read_png(reference)
        expected = cells(pw, ph, pixels, VGA_COLOURS)
        run = Run(layer, terminal, "screenshot", {})
        problems = []

        def matches():
            # The terminal (and a multiplexer before it) draws after zolmar has written: the
            # picture is taken again until it shows the screen, or the deadline passes.
            width, height, shot = run.screenshot()
            got = cells(width, height, shot, SHOWN_BY.get(terminal, SHOWN_COLOURS))
            problems[:] = ["row %d column %d: %s, expected %s" % (
                r + 1, col + 1, sorted(got[r][col], key=str), sorted(expected[r][col], key=str))
                for r in range(25) for col in range(80) if got[r][col] != expected[r][col]]
            return not problems

        try:
            run.start()
            try:
                wait_for(matches, "the picture", deadline=15)
            except TimeoutError:
                pass
            run.keys("Escape")
            run.keys("Escape")
            run.finish()
        finally:
            run.close()
        return problems[:5], run

    def settled_picture(run, check, columns=80, rows=25):
        """The problems check finds in the terminal's picture, taken again until there are none
        or the deadline passes (the terminal draws after zolmar has written)."""
        problems = []

        def good():
            width, height, shot = run.screenshot()
            problems[:] = check(cells(width, height, shot, XTERM_COLOURS, columns, rows))
            return not problems

        try:
            wait_for(good, "the picture", deadline=15)
        except TimeoutError:
            pass
        return problems[:5]

    def outside_is_black():
        def check(shown):
            return ["row %d column %d is %s" % (r + 1, col + 1, sorted(shown[r][col], key=str))
                    for r in range(30) for col in range(100)
                    if (r >= 25 or col >= 80) and shown[r][col] != frozenset({0})]

        run = Run(layer, "xterm", "outside", {"geometry": "100x30", "black_on_white": True})
        try:
            run.start()
            problems = settled_picture(run, check, 100, 30)
            run.keys("Escape")
            run.keys("Escape")
            run.finish()
        finally:
            run.close()
        return problems, run

    def cursor_visible_black_on_white():
        def check(shown):
            colours = shown[0][10]  # after "Filename? "
            if len(colours) < 2:
                return ["the cursor cell after \"Filename? \" is %s only" %
                        sorted(colours, key=str)]
            return []

        # xterm draws its cursor in its foreground colour: black on the PC's black, unless the
        # program sets a colour, which xterm's entry says can be put back (Cs, Cr). urxvt keeps
        # a colour after the end, so it is left alone there (zolmar(1), TERMINALS).
        run = Run(layer, "xterm", "cursor", {"black_on_white": True})
        try:
            run.start()
            run.keys("S")
            run.keys("b")
            problems = settled_picture(run, check)
            run.keys("Return")
            run.finish()
        finally:
            run.close()
        return problems, run

    def command_in_pc_colours():
        def check(shown):
            # "XXXX" on the row below the prompt: light grey on black.
            return ["row 2 column %d is %s, expected light grey on black" % (
                col + 1, sorted(shown[1][col], key=str)) for col in range(4)
                if shown[1][col] != frozenset({0, 7})]

        run = Run(layer, "xterm", "command", {"black_on_white": True})
        # The command prints a line and stays until the picture is taken.
        go = run.path("go")
        script = open(run.path("comspec.sh")).read().replace(
            "exit 0\n", "printf 'XXXX\\n'\nwhile [ ! -e '%s' ]; do sleep 0.01; done\nexit 0\n" %
            go)
        run.write("comspec.sh", script.encode(), 0o755)
        try:
            run.start()
            run.keys("S")
            run.keys("b")
            layer.xdotool("key", "Return")
            wait_for(lambda: run.read("commands.log"), "the command")
            problems = settled_picture(run, check)
            open(go, "w").close()
            run.finish()
        finally:
            run.close()
        return problems, run

    def cursor_on_a_character(terminal):
        """The cursor at the prompt on a character, as an underline (overwrite) and as a block
        (insert): it shows, and the character under it can still be read, also where the
        terminal draws the cursor in the cell's colours reversed (VTE) or in a colour of its own
        (PuTTY)."""
        problems = []

        def readable(shape):
            def check():
                width, height, shot = run.screenshot()
                # "AA" after "Filename? ", the cursor on the first A; the second as it shows.
                cursor = cell_pixels(width, height, shot, 0, 10)
                plain = cell_pixels(width, height, shot, 0, 11)
                background = max(set(plain), key=plain.count)
                ink = [i for i, colour in enumerate(plain) if colour != background]
                if not ink:
                    problems[:] = ["no character A after the cursor"]
                    return False
                if cursor == plain:
                    problems[:] = ["the %s cursor does not show" % shape]
                    return False  # not drawn yet, or blinking: another picture

                def most(indexes):
                    colours = [cursor[i] for i in indexes]
                    return max(set(colours), key=colours.count)
                ink_set = set(ink)
                if most(ink) == most([i for i in range(len(cursor)) if i not in ink_set]):
                    problems[:] = ["the %s cursor hides the character under it (all %s)" %
                                   (shape, most(ink))]
                else:
                    problems[:] = []
                return True

            try:
                wait_for(check, "the cursor", deadline=15)
            except TimeoutError:
                pass
            return list(problems)

        run = Run(layer, terminal, "cursor", {})
        found = []
        try:
            run.start()
            run.keys("S")
            run.keys("b")
            run.keys("A", "A")
            run.keys("Home")
            found += readable("underline")
            run.keys("Insert")
            found += readable("block")
            run.keys("Return")
            run.finish()
        finally:
            run.close()
        return found, run

    pictures = [("screenshot of TTYPE.BSV against zolmar-bsv png", terminal,
                 lambda terminal=terminal: compare_with_tool_picture(terminal))
                for terminal in TERMINALS]
    return pictures + [
            ("outside the PC screen is black (100x30, black on white)", "xterm", outside_is_black),
            ("cursor visible at the prompt (black on white)", "xterm",
             cursor_visible_black_on_white),
            ("a command starts in the PC's colours (black on white)", "xterm",
             command_in_pc_colours)] + [
            ("the cursor on a character shows it", terminal,
             lambda terminal=terminal: cursor_on_a_character(terminal))
            for terminal in ("pterm", "xfce4-terminal")]


class Layer:
    def __init__(self, args):
        self.bin = os.path.abspath(args.bin)
        self.data = os.path.abspath(args.data)
        self.scratch = tempfile.mkdtemp(prefix="zolmar-terminals-")
        self.screendir = os.path.join(self.scratch, "screens")
        os.mkdir(self.screendir, 0o700)
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home, 0o700)
        self.fontconfig = os.path.join(self.scratch, "fonts.conf")
        with open(self.fontconfig, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                    '<fontconfig>\n'
                    '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n'
                    '  <match target="font">\n'
                    '    <edit name="antialias" mode="assign"><bool>false</bool></edit>\n'
                    '  </match>\n'
                    '</fontconfig>\n')
        self.screenrc = os.path.join(self.scratch, "screenrc")
        with open(self.screenrc, "w") as f:
            f.write("startup_message off\n")
        # The status line off, so that the window has 25 rows; escape-time as it comes.
        self.tmux_conf = os.path.join(self.scratch, "tmux.conf")
        with open(self.tmux_conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\nset -g status off\n")
        self.display = Display()
        self.ids = 0
        self.keep = args.verbose  # the runs' files stay for a look

    def next_id(self):
        self.ids += 1
        return self.ids

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool"] + list(arguments), capture_output=True, text=True,
                                env={"DISPLAY": self.display.name, "PATH": os.environ["PATH"]})
        return result.stdout

    def close(self):
        self.display.close()
        if not self.keep:
            shutil.rmtree(self.scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the directory of zolmar and zolmar-bsv")
    parser.add_argument("--data", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "screens"))
    parser.add_argument("--terminal", action="append", choices=TERMINALS,
                        help="only this terminal's cases (repeatable); all when not given")
    parser.add_argument("--only", default="")
    parser.add_argument("--verbose", action="store_true",
                        help="say where each failed run's files are, and keep them")
    args = parser.parse_args()
    terminals = args.terminal or TERMINALS
    needed = NEEDED + [program for terminal in terminals for program in NEEDED_BY[terminal]]
    missing = sorted({program for program in needed if shutil.which(program) is None})
    if missing:
        print("skipped: missing " + " ".join(missing))
        return 77
    started = time.monotonic()
    layer = Layer(args)
    failed = 0
    counts = {"passed": 0, "failed": 0, "skipped": 0}

    def report(terminal, title, body):
        nonlocal failed
        if terminal not in terminals or args.only not in title:
            return
        began = time.monotonic()
        try:
            problems, run = body()
        except Exception as error:  # a failed case, never the end of the layer
            problems, run = ["%s: %s" % (type(error).__name__, error)], None
        seconds = time.monotonic() - began
        if problems:
            counts["failed"] += 1
            failed = 1
            print("FAIL  %s (%.1f s)" % (title, seconds))
            for problem in problems:
                print("        " + problem)
            if run is not None and args.verbose:
                print("        typed into %s; output %r" % (run.dir, run.read("out")))
        else:
            counts["passed"] += 1
            print("ok    %s (%.1f s)" % (title, seconds))
        sys.stdout.flush()

    try:
        for c in key_cases():
            report(c["terminal"], "%s: %s" % (c["terminal"], c["name"]),
                   lambda c=c: run_key_case(layer, c))
        for name, terminal, body in screenshot_cases(layer):
            report(terminal, "%s: %s" % (terminal, name), body)
    finally:
        layer.close()
    print("%d passed, %d failed, %d skipped in %.0f s" % (
        counts["passed"], counts["failed"], counts["skipped"], time.monotonic() - started))
    return failed


if __name__ == "__main__":
    sys.exit(main())
