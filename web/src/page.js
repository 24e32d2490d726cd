// The page of one program: a terminal of at least 80 x 25 (more when the
// window has room), black on light grey as the programs paint it, the
// program started at once with the keys going to it, and, when it ends,
// its exit status and a button that runs it again.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import { Keyboard, runProgram } from './program.js';

const MIN_COLUMNS = 80;
const MIN_ROWS = 25;

// The colours of the VGA text console the programs were made for, in the
// terminal's numbering (SGR 31 is red, the console's colour 4).
const vga = {
  background: '#000000',
  foreground: '#aaaaaa',
  cursor: '#000000',
  black: '#000000',
  red: '#aa0000',
  green: '#00aa00',
  yellow: '#aa5500',
  blue: '#0000aa',
  magenta: '#aa00aa',
  cyan: '#00aaaa',
  white: '#aaaaaa',
  brightBlack: '#555555',
  brightRed: '#ff5555',
  brightGreen: '#55ff55',
  brightYellow: '#ffff55',
  brightBlue: '#5555ff',
  brightMagenta: '#ff55ff',
  brightCyan: '#55ffff',
  brightWhite: '#ffffff',
};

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

const terminal = new Terminal({
  cols: MIN_COLUMNS,
  rows: MIN_ROWS,
  theme: vga,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, "Courier New", monospace',
  fontSize: 16,
  cursorStyle: 'underline',
  cursorBlink: true,
  // The programs' Enter ends a line with CR LF themselves, as on a terminal.
  convertEol: false,
});
const fit = new FitAddon();
terminal.loadAddon(fit);
terminal.open(document.getElementById('terminal'));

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
  await flushed();
  terminal.reset();
  fitToWindow();
  Object.assign(run, { bytes: [], ended: false, status: null, interrupted: false });
  run.runs += 1;
  statusLine.textContent = '';
  againButton.hidden = true;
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
