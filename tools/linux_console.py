#!/usr/bin/env python3
"""Boots a Linux kernel under qemu-system-x86_64 with the programs in its
initramfs, on one console, and looks at that console by pixel while it
types into it.

    linux_console.py MODE KERNEL INITRAMFS WORKDIR

MODE is "text" (the VGA text console, 80x25: vga=normal nomodeset) or "fb"
(the framebuffer console, 128x48: vga=0x318). The initramfs is the one that
tools/check_linux_console.sh makes: an interactive shell on tty1 (prompt
"$ ", TERM=linux), and a helper on the serial port that answers what the
guest's processes are doing ("rchar NAME": the bytes NAME has read;
"waiting NAME BYTES": once NAME has read that many bytes and sleeps in a
read or poll, waiting for a key). Keys go in through QEMU's monitor
(send-key), pictures come out through it (screendump); its sockets are in
WORKDIR, and so are the pictures: WORKDIR/NAME.ppm for each one measured.

Nothing waits a fixed time: each step waits for the guest's process to sit
in its read, then takes pictures until one shows what the step is for (the
console's cursor blinks, so a prompt's cursor is in some pictures only),
each wait with a limit generous enough for plain emulation on two busy
cores.

What is checked, on each console:
  - at each prompt of the programs and at trace_search's closing pause
    after 12/75 and 1/70: every cell is light grey or black; every pixel
    of a glyph on the light grey is black, every one on black (the
    highlighted cells) one dark grey, darker than the light grey; the
    cursor is seen in its column and stands out from the grey (4.5:1);
    trace_search's closing screen has highlighted cells;
  - after each way out (Enter at the closing pause, "abc" Enter at the
    count prompt, Ctrl+C at the value prompt): the shell's "$ " and its
    cursor come back in the console's own colours, pixel for pixel as the
    shell showed them before any program, the run-time error's lines
    in those colours too, and after "clear" the whole
    screen is again as it was before the program.

Prints a line for each check and exits 1 when one fails (0 when all hold).
"""
import json
import os
import socket
import subprocess
import sys
import time
from collections import Counter

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cursor_contrast import contrast, hex_colour, read_ppm  # noqa: E402

MODES = {
    "text": ("vga=normal nomodeset", 80, 25),
    "fb": ("vga=0x318", 128, 48),
}
BLACK = (0, 0, 0)
# Limits, in seconds, for plain emulation on two busy cores.
BOOT_LIMIT = 300
STEP_LIMIT = 120
PICTURE_LIMIT = 60


class Failure(Exception):
    pass


class Picture:
    """A screendump cut into the console's cells."""

    def __init__(self, path, columns, rows):
        self.width, self.height, pixels = read_ppm(path)
        if self.width % columns or self.height % rows:
            raise Failure(f"the picture is {self.width}x{self.height}, not {columns}x{rows} whole cells")
        self.columns, self.rows = columns, rows
        self.cell_w, self.cell_h = self.width // columns, self.height // rows
        self.colours = list(zip(pixels[0::3], pixels[1::3], pixels[2::3]))
        self.raw = pixels
        self._cells = {}

    def cell(self, column, row):
        """(background, {ink colour: count}, the cell's pixel rows that hold ink), counted from 1."""
        key = (column, row)
        if key not in self._cells:
            x0 = (column - 1) * self.cell_w
            lines = []
            for y in range((row - 1) * self.cell_h, row * self.cell_h):
                start = y * self.width + x0
                lines.append(self.colours[start:start + self.cell_w])
            counts = Counter(c for line in lines for c in line)
            background = counts.most_common(1)[0][0]
            del counts[background]
            ink_lines = {i for i, line in enumerate(lines) if any(c != background for c in line)}
            self._cells[key] = (background, counts, ink_lines)
        return self._cells[key]

    def pixels_of(self, column, row):
        x0 = (column - 1) * self.cell_w * 3
        return b"".join(self.raw[(y * self.width) * 3 + x0:(y * self.width) * 3 + x0 + self.cell_w * 3]
                        for y in range((row - 1) * self.cell_h, row * self.cell_h))

    def has_ink(self, row, columns):
        return any(self.cell(c, row)[1] for c in columns)

    def cursor(self, column):
        """The rows whose cell in the column shows nothing but a cursor (ink
        in its lower third only, one colour), with text to its left (or,
        in column 1, on the row above) and nothing to its right."""
        found = []
        for row in range(1, self.rows + 1):
            background, ink, lines = self.cell(column, row)
            if len(ink) != 1 or min(lines) < self.cell_h * 2 // 3:
                continue
            if self.has_ink(row, range(column + 1, self.columns + 1)):
                continue
            if column > 1 and not self.has_ink(row, range(1, column)):
                continue
            if column == 1 and (row == 1 or not self.has_ink(row - 1, range(1, self.columns + 1))):
                continue
            found.append((row, next(iter(ink)), background))
        return found

    def program_faults(self):
        """What breaks the programs' colours: black glyphs on light grey,
        dark grey ones on black. Returns (faults, grey, dark grey, counts)."""
        grey = Counter(self.cell(c, r)[0] for r in range(1, self.rows + 1)
                       for c in range(1, self.columns + 1)).most_common(1)[0][0]
        faults, dark = [], Counter()
        normal = highlighted = 0
        for row in range(1, self.rows + 1):
            for column in range(1, self.columns + 1):
                background, ink, _ = self.cell(column, row)
                if background == grey:
                    wrong = [c for c in ink if c != BLACK]
                    normal += bool(ink)
                elif background == BLACK:
                    dark.update(ink)
                    wrong = []
                    highlighted += 1
                else:
                    wrong = [background]
                if wrong:
                    faults.append(f"row {row} column {column}: {' '.join(hex_colour(c) for c in wrong)} "
                                  f"on {hex_colour(background)}")
        dark_grey = None
        if len(dark) > 1:
            faults.append("the highlighted cells in more than one colour: "
                          + " ".join(hex_colour(c) for c in dark))
        elif dark:
            dark_grey = next(iter(dark))
            r, g, b = dark_grey
            if not (r == g == b and 0 < r < grey[0]):
                faults.append(f"the highlighted cells in {hex_colour(dark_grey)}, not a dark grey")
        return faults, grey, dark_grey, normal, highlighted


class Monitor:
    """QEMU's monitor, in its machine protocol."""

    def __init__(self, path, deadline):
        self.file = connect(path, deadline).makefile("rwb")
        self.read()  # the greeting
        self.command("qmp_capabilities")

    def read(self):
        line = self.file.readline()
        if not line:
            raise Failure("QEMU closed its monitor")
        return json.loads(line)

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        self.file.flush()
        while True:
            answer = self.read()
            if "error" in answer:
                raise Failure(f"monitor: {name}: {answer['error'].get('desc')}")
            if "return" in answer:
                return answer["return"]


class Helper:
    """The guest's helper on its serial port: one question, one line back."""

    def __init__(self, path, deadline):
        self.socket = connect(path, deadline)
        self.buffer = b""

    def line(self, limit):
        self.socket.settimeout(limit)
        while b"\n" not in self.buffer:
            try:
                data = self.socket.recv(4096)
            except socket.timeout:
                raise Failure(f"the guest's helper did not answer in {limit} s") from None
            if not data:
                raise Failure("the guest's serial port closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def ask(self, question, limit=STEP_LIMIT):
        self.socket.sendall(question.encode() + b"\n")
        return self.line(limit)


def connect(path, deadline):
    """Connects to a socket that QEMU makes once it has started."""
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return s
        except (FileNotFoundError, ConnectionRefusedError):
            s.close()
            if time.monotonic() > deadline:
                raise Failure(f"QEMU made no socket {path}") from None
            time.sleep(0.02)


def end_with_parent():
    """In the child before QEMU starts: SIGKILL when this driver ends,
    however it ends, so that no emulator is left running."""
    import ctypes
    import signal
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


# The keys of QEMU's send-key for the characters typed here.
KEYS = {"\n": ["ret"], "_": ["shift", "minus"], " ": ["spc"], "\x03": ["ctrl", "c"], "-": ["minus"],
        "/": ["slash"], ".": ["dot"], ">": ["shift", "dot"]}


class Console:
    def __init__(self, mode, kernel, initramfs, work):
        self.mode = mode
        self.append, self.columns, self.rows = MODES[mode]
        self.work = work
        self.failures = self.checks = 0
        self.found = None
        qmp, serial = os.path.join(work, "qmp.sock"), os.path.join(work, "serial.sock")
        for path in (qmp, serial):
            if len(path) >= 108:
                raise Failure(f"the socket's path is too long for a socket: {path}")
            if os.path.exists(path):
                os.unlink(path)
        self.log = open(os.path.join(work, "qemu.log"), "wb")
        # Stopped at the first instruction (-S) until both sockets are
        # taken, so that nothing the guest says is lost.
        self.qemu = subprocess.Popen(
            ["qemu-system-x86_64", "-S", "-accel", "tcg", "-no-user-config", "-nodefaults", "-machine", "pc",
             "-m", "256", "-smp", "1", "-vga", "std", "-display", "none", "-nic", "none", "-no-reboot",
             "-kernel", kernel, "-initrd", initramfs,
             "-append", f"{self.append} quiet loglevel=0 consoleblank=0 panic=-1",
             "-qmp", f"unix:{qmp},server=on,wait=off",
             "-chardev", f"socket,id=helper,path={serial},server=on,wait=off", "-serial", "chardev:helper"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
        deadline = time.monotonic() + 60
        self.monitor = Monitor(qmp, deadline)
        self.helper = Helper(serial, deadline)
        self.monitor.command("cont")

    def close(self):
        if self.qemu.poll() is None:
            try:
                self.monitor.command("quit")
            except (Failure, OSError):
                pass
            try:
                self.qemu.wait(20)
            except subprocess.TimeoutExpired:
                self.qemu.kill()
                self.qemu.wait()
        self.log.close()

    def verdict(self, what, seen, holds):
        self.checks += 1
        self.failures += not holds
        print(f"{self.mode:4} {what:44} {seen}  {'ok' if holds else 'FAILED'}", flush=True)

    def picture(self, name="shot"):
        path = os.path.join(self.work, f"{name}.ppm")
        self.monitor.command("screendump", filename=path)
        return Picture(path, self.columns, self.rows)

    def poll_picture(self, test, limit=PICTURE_LIMIT):
        """Pictures until test(picture) gives something; that, and the picture."""
        end = time.monotonic() + limit
        while True:
            picture = self.picture()
            result = test(picture)
            if result or time.monotonic() > end:
                return result, picture
            time.sleep(0.05)

    def keep(self, name):
        name = "".join(c if c.isalnum() or c in "_-" else "-" for c in name)
        os.replace(os.path.join(self.work, "shot.ppm"), os.path.join(self.work, f"{name}.ppm"))

    def key(self, character):
        keys = KEYS.get(character, ["shift", character.lower()] if character.isupper() else [character])
        self.monitor.command("send-key", keys=[{"type": "qcode", "data": k} for k in keys], **{"hold-time": 20})

    def type(self, process, text):
        """One key at a time, each read by the process before the next: the
        emulated keyboard's small queue drops keys that the guest, slowed
        by a busy machine, has not taken in time."""
        for character in text:
            before = self.helper.ask(f"rchar {process}")
            if not before.isdigit():
                raise Failure(f"no process {process} to type into")
            self.key(character)
            self.waiting(process, int(before) + 1)

    def waiting(self, name, bytes_read=0):
        answer = self.helper.ask(f"waiting {name} {bytes_read}")
        if answer != f"waiting {name}":
            raise Failure(f"the helper said {answer!r} while {name} was awaited")

    def boot(self):
        # What the serial port receives before the helper opens it is lost:
        # the helper says so first.
        hello = self.helper.line(BOOT_LIMIT)
        if hello != "hello":
            raise Failure(f"the guest's helper began with {hello!r}")
        self.waiting("sh")
        self.type("sh", "clear\n")  # the shell's greeting
        cursor, picture = self.poll_picture(lambda p: self.found_prompt(p))
        if not cursor:
            raise Failure("no shell prompt on a clear screen after the boot")
        self.keep("found")
        self.found = picture
        row, colour, background = cursor[0]
        self.verdict("shell's prompt before the programs",
                     f"cursor {hex_colour(colour)} on {hex_colour(background)}", True)

    def found_prompt(self, picture):
        """The shell's "$ " alone in row 1 and its cursor in column 3."""
        if not picture.has_ink(1, [1]) or any(picture.has_ink(r, range(1, self.columns + 1))
                                              for r in range(2, self.rows + 1)):
            return None
        return [c for c in picture.cursor(3) if c[0] == 1]

    def prompt_back(self, picture):
        """The row that shows the shell's "$ " as before the programs, in
        the console's own colours, its cursor after it and nothing more.
        The rest of the row may keep the program's grey (nothing is cleared
        when it ends), and the cursor takes the colours of the cell it is
        in: it is only to be seen there, 4.5:1."""
        found = [self.found.pixels_of(c, 1) for c in (1, 2)]
        for row in range(self.rows, 0, -1):
            if [picture.pixels_of(c, row) for c in (1, 2)] != found or \
                    picture.has_ink(row, range(4, self.columns + 1)):
                continue
            background, ink, lines = picture.cell(3, row)
            if len(ink) == 1 and min(lines) >= picture.cell_h * 2 // 3 and \
                    contrast(next(iter(ink)), background) >= 4.5:
                return row
        return None

    def check_screen(self, name, column, closing=False):
        """At a prompt (the cursor's column) or the closing pause (column 1)."""
        cursor, picture = self.poll_picture(lambda p: p.cursor(column))
        self.keep(name)
        if len(cursor) != 1:
            self.verdict(name, f"no cursor seen in column {column}" if not cursor
                         else f"{len(cursor)} cursors in column {column}", False)
            return None
        row, colour, background = cursor[0]
        faults, grey, dark, normal, highlighted = picture.program_faults()
        ratio = contrast(colour, background)
        seen = (f"{normal} cells of text on {hex_colour(grey)}" + ("" if faults else " (black)")
                + f", {highlighted} highlighted"
                + (f" in {hex_colour(dark)}" if dark else "")
                + f"; cursor row {row} {hex_colour(colour)}, {ratio:.1f}:1")
        holds = not faults and ratio >= 4.5 and background == grey and normal > 0
        if closing and not dark:
            holds = False
            seen += "; no highlighted cell with text"
        if faults:
            seen += f"; {len(faults)} wrong: " + "; ".join(faults[:4]) + (" ..." if len(faults) > 4 else "")
        self.verdict(name, seen, holds)
        return row

    def console_text(self, picture, rows):
        """The rows given show text, in the console's own colours (as the
        shell's "$ " before the programs) wherever they show any."""
        background, ink, _ = self.found.cell(1, 1)
        for row in rows:
            cells = [picture.cell(c, row) for c in range(1, self.columns + 1)]
            if not any(i for _, i, _ in cells) or \
                    any(i and (b != background or set(i) != set(ink)) for b, i, _ in cells):
                return False
        return True

    def check_after(self, name, error_rows=()):
        """After the program: the run-time error's lines, if any, and the
        shell's prompt, then the screen as found after clear."""
        self.waiting("sh")
        row, picture = self.poll_picture(self.prompt_back)
        self.keep(f"{name} after")
        self.verdict(f"{name}: the shell's prompt after", f"in row {row}, as before" if row
                     else "not as before the program (colours, glyphs or cursor)", bool(row))
        if error_rows:
            shown = self.console_text(picture, error_rows)
            self.verdict(f"{name}: the error's lines", "in the console's own colours" if shown
                         else f"not all of rows {list(error_rows)} in the console's own colours", shown)
        self.type("sh", "clear\n")
        same, _ = self.poll_picture(lambda p: p.raw == self.found.raw)
        self.keep(f"{name} cleared")
        self.verdict(f"{name}: the screen after clear", "as before the programs" if same else "not as before", same)

    def run(self, program, count, value, ending):
        """One run of a program, ending by Enter at the closing pause, by
        "abc" at the count prompt or by Ctrl+C at the value prompt."""
        name = f"{program} {count}/{value}" if ending == "enter" else f"{program} {ending}"
        short = program.split("_")[0]
        self.type("sh", program)
        self.key("\n")
        self.waiting(program)
        count_row = self.check_screen(f"{short} count prompt ({name})", 16)
        error_rows = ()
        if ending == "abc":
            self.type(program, "abc")
            self.key("\n")
            if count_row:  # below the answer, three lines
                error_rows = range(count_row + 1, count_row + 4)
        else:
            self.type(program, f"{count}\n")
            self.check_screen(f"{short} value prompt ({name})", 26)
            if ending == "ctrl-c":
                self.key("\x03")
            else:
                self.type(program, f"{value}\n")
                self.check_screen(f"{short} closing pause ({name})", 1, closing=program == "trace_search")
                self.key("\n")
        self.check_after(name, error_rows)


def main(argv):
    if len(argv) != 5 or argv[1] not in MODES:
        print("usage: linux_console.py text|fb KERNEL INITRAMFS WORKDIR", file=sys.stderr)
        return 2
    mode, kernel, initramfs, work = argv[1:]
    started = time.monotonic()
    console = None
    try:
        console = Console(mode, kernel, initramfs, work)
        console.boot()
        print(f"{mode:4} booted in {time.monotonic() - started:.1f} s", flush=True)
        console.run("trace_search", 12, 75, "enter")
        console.run("trace_search", 1, 70, "enter")
        console.run("plain_search", 12, 75, "enter")
        console.run("plain_search", None, None, "abc")
        console.run("trace_search", 12, None, "ctrl-c")
    except (Failure, OSError, ValueError) as error:
        print(f"{mode:4} stopped: {error}", flush=True)
        if console:
            console.failures += 1
            try:
                console.picture("stopped")  # for whoever looks into it
            except (Failure, OSError, ValueError):
                pass
    finally:
        if console:
            console.close()
    if console is None:
        return 1
    print(f"{mode:4} " + (f"{console.failures} of {console.checks} checks failed" if console.failures
                          else f"all {console.checks} checks hold") + f", in {time.monotonic() - started:.1f} s",
          flush=True)
    return 1 if console.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
