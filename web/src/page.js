// The page of one program: a terminal of at least 80 x 25 (more when the
// window has room), the program started at once with the keys going to
// it, and, when it ends, its exit status and a button that runs it again.
import { FitAddon } from '@xterm/addon-fit';
import { Keyboard, runProgram } from './program.js';
import { MIN_COLUMNS, MIN_ROWS, createTerminal } from './terminal.js';

const name = document.body.dataset.program;
const statusLine = document.getElementById('status');
const againButton = document.getElementById('again');

function moduleBytes() {
  const text = atob(document.getElementById('program-module').textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    bytes[i] = text.charCodeAt(i);
  }
  return bytes;
}

const terminal = createTerminal(document.getElementById('terminal'));
const fit = new FitAddon();
terminal.loadAddon(fit);

// What the tests and the benchmark read: the terminal, every byte of the
// current run as it reached the terminal, and how the run ended.
const run = { terminal, bytes: [], ended: false, status: null, interrupted: false, runs: 0 };
window.searchPage = run;

// The size is fixed for a run, as a program reads it once at start.
function fitToWindow() {
  const proposed = fit.proposeDimensions();
  terminal.resize(Math.max(MIN_COLUMNS, proposed?.cols ?? 0), Math.max(MIN_ROWS, proposed?.rows ?? 0));
}

function flushed() {
  return new Promise((resolve) => terminal.write('', resolve));
}

async function start(module) {
  againButton.hidden = true; // at once: one run at a time
  statusLine.textContent = '';
  await flushed();
  terminal.reset();
  fitToWindow();
  Object.assign(run, { bytes: [], ended: false, status: null, interrupted: false });
  run.runs += 1;
  terminal.options.disableStdin = false;
  terminal.focus();

  const keyboard = new Keyboard();
  const keys = terminal.onData((data) => keyboard.type(data));
  const screen = {
    cols: terminal.cols,
    rows: terminal.rows,
    write(bytes) {
      for (const byte of bytes) {
        run.bytes.push(byte);
      }
      terminal.write(bytes);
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
  keys.dispose();
  terminal.options.disableStdin = true;
  await flushed();
  statusLine.textContent = message;
  againButton.hidden = false;
  againButton.focus();
  run.ended = true;
}

async function main() {
  await document.fonts.ready;
  let module;
  try {
    module = await WebAssembly.compile(moduleBytes());
  } catch (error) {
    statusLine.textContent = `${name} tidak dapat dijalankan di peramban ini: ${error}`;
    return;
  }
  againButton.addEventListener('click', () => start(module));
  await start(module);
}

main();
