// One run of the program on the page, and what the tests and the
// benchmark read of it (window.searchPage): when the run ends, the page
// shows its exit status and a button that runs it again.
import { Keyboard, runProgram } from './program.js';

const statusLine = document.getElementById('status');
const againButton = document.getElementById('again');
// How to leave the terminal and paste, said during a run.
const hint = document.getElementById('hint');

// Runs of the program `name` in `terminal`, fitted by `fitToWindow` and
// followed by `followCursor`, its prompts and results announced by
// `announcer`, its answer kept in `box` and its rows in `list` for a
// screen reader, the touch screen's key row shown by `keyRow(running)`;
// `session.running` tells whether a run has the keys. Gives
// start(module, takeFocus), which runs it once.
export function runner({ name, terminal, fitToWindow, followCursor, announcer, box, list, keyRow, session, inFrame }) {
  const textarea = terminal.textarea;

  // What the tests and the benchmark read: the terminal, every byte of the
  // current run as it reached the terminal, and how the run ended.
  let chunks = [];
  const run = {
    terminal,
    get bytes() {
      return chunks.flatMap((chunk) => Array.from(chunk));
    },
    ended: false,
    status: null,
    interrupted: false,
    runs: 0,
  };
  window.searchPage = run;

  function flushed() {
    return new Promise((resolve) => terminal.write('', resolve));
  }

  async function start(module, takeFocus) {
    againButton.hidden = true; // at once: one run at a time
    keyRow(true); // before the terminal is fitted to what is left
    statusLine.textContent = '';
    if (run.runs > 0) {
      await flushed();
      terminal.reset();
    }
    announcer.reset();
    fitToWindow();
    chunks = [];
    Object.assign(run, { ended: false, status: null, interrupted: false });
    run.runs += 1;
    terminal.options.disableStdin = false;
    session.running = true;
    hint.hidden = false;
    if (takeFocus) {
      terminal.focus();
    }

    const keyboard = new Keyboard();
    const keys = terminal.onData((data) => keyboard.type(data));
    // The program's bytes go to the terminal in one write whenever it waits
    // for a key, and at its end.
    let pending = [];
    const screen = {
      cols: terminal.cols,
      rows: terminal.rows,
      write(bytes) {
        pending.push(bytes);
      },
      flush() {
        if (pending.length === 0) {
          return;
        }
        let data = pending[0];
        if (pending.length > 1) {
          data = new Uint8Array(pending.reduce((sum, bytes) => sum + bytes.length, 0));
          let at = 0;
          for (const bytes of pending) {
            data.set(bytes, at);
            at += bytes.length;
          }
        }
        pending = [];
        chunks.push(data);
        terminal.write(data, () => {
          followCursor();
          list.update();
          box.shown();
        });
      },
      // The program has read an Enter: the answer is done.
      lineEnd() {
        box.lineEnd();
      },
      // Where the program starts to read a line, once the screen shows
      // all it wrote before.
      lineStart(sure) {
        this.flush();
        terminal.write('', () => {
          announcer.lineStart();
          box.lineStart(sure);
        });
      },
    };
    let message;
    try {
      const status = await runProgram({ module, name, terminal: screen, keyboard });
      run.status = status;
      run.interrupted = keyboard.interrupted;
      message = keyboard.interrupted
        ? `${name} dihentikan dengan Ctrl+C (status keluar ${status}).`
        : `${name} selesai dengan status keluar ${status}.`;
    } catch (error) {
      message = `${name} berhenti karena galat: ${error}`;
    }
    screen.flush();
    keys.dispose();
    terminal.options.disableStdin = true;
    session.running = false;
    await flushed();
    announcer.end();
    box.end();
    hint.hidden = true;
    keyRow(false);
    statusLine.textContent = message;
    againButton.hidden = false;
    // The bar may have grown over the last rows.
    followCursor();
    // Out of a frame's page the button takes the keys; in a frame, only
    // when they were there.
    if (!inFrame || (document.hasFocus() && document.activeElement === textarea)) {
      againButton.focus();
    }
    run.ended = true;
  }

  return start;
}
