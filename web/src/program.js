// Runs one of the programs, a WASI module, with the page's terminal as its
// console (the imports of console/platform/web_terminal.cpp).
//
// A key read that finds no key waiting suspends the module: binaryen's
// asyncify (run on the module at build time, naming page.terminal_read as
// the import that waits) unwinds its call stack into the module's unwind
// area and returns from _start; when a key comes (or the read's timeout
// passes), _start is called again and the stack is rewound to the read,
// which then returns the key. Everything else runs straight through.
import { ConsoleStdout, OpenFile, File, WASI } from '@bjorn3/browser_wasi_shim';

// Answers of page.terminal_read besides a byte (web_terminal.cpp).
const READ_TIMED_OUT = -1;
const READ_INTERRUPTED = -2;
const CTRL_C = 0x03;
const CR = 0x0d;
const LF = 0x0a;

// The state of binaryen's asyncify.
const UNWINDING = 1;
const REWINDING = 2;

// The keys typed on the page, as the bytes a terminal sends. Ctrl+C is not
// among them: as a terminal's line discipline turns it into the interrupt
// signal and drops the keys typed ahead, it ends the run (see
// web_terminal.cpp), whatever is waiting.
export class Keyboard {
  #bytes = [];
  #interrupted = false;
  #waiter = null;
  #encoder = new TextEncoder();

  get interrupted() {
    return this.#interrupted;
  }

  type(data) {
    for (const byte of this.#encoder.encode(data)) {
      if (byte === CTRL_C) {
        this.#bytes = [];
        this.#interrupted = true;
        break;
      }
      this.#bytes.push(byte);
    }
    this.#wake();
  }

  // The next byte or the interrupt, if there is one now.
  takeNow() {
    if (this.#interrupted) {
      return READ_INTERRUPTED;
    }
    return this.#bytes.length > 0 ? this.#bytes.shift() : undefined;
  }

  // The next byte or the interrupt when it comes, or READ_TIMED_OUT once
  // the timeout (when not negative) has passed.
  next(timeoutMs) {
    return new Promise((resolve) => {
      const timer = timeoutMs >= 0 ? setTimeout(() => this.#settle(READ_TIMED_OUT), timeoutMs) : null;
      this.#waiter = { resolve, timer };
    });
  }

  #wake() {
    if (this.#waiter === null) {
      return;
    }
    const now = this.takeNow();
    if (now !== undefined) {
      this.#settle(now);
    }
  }

  #settle(value) {
    const { resolve, timer } = this.#waiter;
    clearTimeout(timer);
    this.#waiter = null;
    resolve(value);
  }
}

// Every position in the module that the engine's stack shows, innermost
// first: "wasm-function[N]:0xOFFSET" in the stacks of Chromium and Firefox.
function modulePositions() {
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 100;
  const stack = new Error().stack ?? '';
  Error.stackTraceLimit = limit;
  return [...stack.matchAll(/wasm-function\[\d+\]:0x([0-9a-f]+)/g)].map((m) => parseInt(m[1], 16));
}

// Standard output and standard error reach the terminal as on a POSIX
// terminal outside the program's raw mode: each line feed as CR LF (the
// line discipline's ONLCR).
function asCookedTerminal(bytes) {
  const out = [];
  for (const byte of bytes) {
    if (byte === 0x0a) {
      out.push(0x0d);
    }
    out.push(byte);
  }
  return Uint8Array.from(out);
}

// Runs the module once. `terminal` takes the bytes the program writes
// (write(Uint8Array)), which it may keep until flush(), called whenever
// the program waits for a key, and gives its size (cols, rows). Resolves
// with the exit status.
//
// `terminal.lineStart(sure)`, when there is one, is called where the
// program starts to read a line, with everything it wrote before that
// still to be flushed: at its first read, and at the first read after an
// Enter that waits for a key (a read that does not wait, at once after a
// carriage return, only looks for the line feed that may pair with it).
// `sure` is false when a key typed after the Enter was read before then:
// the line editor may have that key already, and the answer's first cell
// is then not where the cursor stands. `terminal.lineEnd()`, when there
// is one, is called as the program reads an Enter (CR or LF), which ends
// the line it edits.
export async function runProgram({ module, name, terminal, keyboard }) {
  let exports = null;
  let pending = null;
  let resumedWith = 0;
  let afterEnter = true;
  let carried = false;
  const memory = () => exports.memory.buffer;
  const output = (bytes) => terminal.write(bytes.slice());
  const taken = (got) => {
    if (got === CR || got === LF) {
      afterEnter = true;
      carried = false;
      terminal.lineEnd?.();
    } else if (got >= 0 && afterEnter) {
      carried = true;
    }
    return got;
  };

  const page = {
    terminal_columns: () => terminal.cols,
    terminal_rows: () => terminal.rows,
    terminal_write: (address, size) => output(new Uint8Array(memory(), address, size)),
    terminal_read: (timeoutMs) => {
      if (exports.asyncify_get_state() === REWINDING) {
        exports.asyncify_stop_rewind();
        return taken(resumedWith);
      }
      if (afterEnter && timeoutMs !== 0) {
        terminal.lineStart?.(!carried);
        afterEnter = false;
        carried = false;
      }
      const now = keyboard.takeNow();
      if (now !== undefined) {
        return taken(now);
      }
      if (timeoutMs === 0) {
        return READ_TIMED_OUT;
      }
      // The screen so far shows while the program waits.
      terminal.flush?.();
      pending = keyboard.next(timeoutMs);
      const area = exports.unwind_area();
      new Uint32Array(memory(), area, 2).set([area + 8, area + exports.unwind_area_size()]);
      exports.asyncify_start_unwind(area);
      return 0;
    },
    // Frames: [0] platform::return_address, [1] the function that called
    // it, [2] where that one returns to.
    return_address: () => modulePositions()[2] ?? 0,
  };

  const wasi = new WASI([name], [], [
    new OpenFile(new File([])),
    new ConsoleStdout((bytes) => terminal.write(asCookedTerminal(bytes))),
    new ConsoleStdout((bytes) => terminal.write(asCookedTerminal(bytes))),
  ]);
  const imports = { wasi_snapshot_preview1: wasi.wasiImport, page };
  let instance;
  try {
    instance = new WebAssembly.Instance(module, imports);
  } catch (error) {
    // Some Chromium builds instantiate only small modules on the page's
    // thread; elsewhere the error is the module's own.
    if (!(error instanceof RangeError)) {
      throw error;
    }
    instance = await WebAssembly.instantiate(module, imports);
  }
  exports = instance.exports;
  for (;;) {
    const status = wasi.start(instance);
    if (exports.asyncify_get_state() !== UNWINDING) {
      return status;
    }
    exports.asyncify_stop_unwind();
    resumedWith = await pending;
    pending = null;
    exports.asyncify_start_rewind(exports.unwind_area());
  }
}
