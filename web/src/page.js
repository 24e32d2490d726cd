// The page of one program: a terminal of at least 80 x 25 (more when the
// window has room), its font made smaller where 80 columns would not fit
// the width, the program started at once, and, when it ends, its exit
// status and a button that runs it again.
//
// The page takes the keys at load only when it is the window's own page;
// in a frame of another page (a course page), a click or a tap gives them.
import { FitAddon } from '@xterm/addon-fit';
import { Keyboard, runProgram } from './program.js';
import { FONT_FAMILY, FONT_SIZE, MIN_COLUMNS, MIN_ROWS, createTerminal } from './terminal.js';

const name = document.body.dataset.program;
const area = document.getElementById('terminal');
const statusLine = document.getElementById('status');
const againButton = document.getElementById('again');
const extraKeys = document.getElementById('keys');
// How to leave the terminal and paste, said during a run.
const hint = document.getElementById('hint');

const inFrame = (() => {
  try {
    return window.self !== window.top;
  } catch {
    return true;
  }
})();
// A touch screen: a phone or a tablet, whose keyboard lacks keys that
// the line editor uses.
const touch = matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;
// Whether a run has the keys.
let running = false;

// The font: the largest (up to FONT_SIZE, in quarter pixels) with which
// `columns` fit the width (less the terminal's scroll bar), the cell's
// width following the font's size; found before the terminal is drawn
// with it, as each change of the font draws the terminal again.
function fontFor(columns) {
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${FONT_SIZE}px ${FONT_FAMILY}`;
  const cell = context.measureText('W'.repeat(32)).width / 32;
  const width = parseFloat(getComputedStyle(area).width) - 14;
  return cell * columns <= width ? FONT_SIZE : Math.max(4, Math.floor(((FONT_SIZE * width) / (columns * cell)) * 4) / 4);
}

function moduleBytes() {
  const text = atob(document.getElementById('program-module').textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    bytes[i] = text.charCodeAt(i);
  }
  return bytes;
}

// Compiled beside the making of the terminal.
const compiling = WebAssembly.compile(moduleBytes());
compiling.catch(() => {}); // reported by main()

const terminal = createTerminal(area, { fontSize: fontFor(MIN_COLUMNS) });
const fit = new FitAddon();
terminal.loadAddon(fit);
const textarea = terminal.textarea;
textarea.setAttribute('autocomplete', 'off');

// Text that comes with no key pressed (a word picked from a phone
// keyboard's suggestions, dictation, an emoji): the terminal leaves it
// aside in its screen-reader mode, where every key's own text comes by the
// key.
let keyDown = false;
textarea.addEventListener('keydown', () => {
  keyDown = true;
}, true);
textarea.addEventListener('keyup', () => {
  keyDown = false;
}, true);
textarea.addEventListener('input', (event) => {
  if (running && event.inputType === 'insertText' && event.data && !event.isComposing && !keyDown) {
    terminal.input(event.data);
  }
});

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

// Tells whether the font had to be smaller.
function fitFont(columns) {
  let size = fontFor(columns);
  if (terminal.options.fontSize !== size) {
    terminal.options.fontSize = size;
  }
  while (size > 4 && (fit.proposeDimensions()?.cols ?? columns) < columns) {
    size -= 0.25;
    terminal.options.fontSize = size;
  }
  return size < FONT_SIZE;
}

// The size is fixed for a run, as a program reads it once at start: 80
// columns in a window too narrow for more.
function fitToWindow() {
  const narrow = fitFont(MIN_COLUMNS);
  const proposed = fit.proposeDimensions();
  const columns = narrow ? MIN_COLUMNS : Math.max(MIN_COLUMNS, proposed?.cols ?? 0);
  terminal.resize(columns, Math.max(MIN_ROWS, proposed?.rows ?? 0));
}

// A window that changes its width (a phone turned) keeps the terminal's
// size and changes the font.
let lastWidth = area.clientWidth;
window.addEventListener('resize', () => {
  if (area.clientWidth !== lastWidth) {
    lastWidth = area.clientWidth;
    fitFont(terminal.cols);
    requestAnimationFrame(followCursor);
  }
});

// Where the area is shorter than the terminal, the view follows the
// cursor, as a terminal window does, and never goes past the terminal's
// last row.
function followCursor() {
  const screen = terminal.element.querySelector('.xterm-screen');
  const rowHeight = screen.offsetHeight / terminal.rows;
  const top = screen.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
  const cursorTop = top + terminal.buffer.active.cursorY * rowHeight;
  let scroll = area.scrollTop;
  if (cursorTop + rowHeight > scroll + area.clientHeight) {
    scroll = Math.ceil(cursorTop + rowHeight - area.clientHeight);
  }
  if (cursorTop < scroll) {
    scroll = Math.floor(cursorTop);
  }
  scroll = Math.max(0, Math.min(scroll, Math.ceil(top + screen.offsetHeight - area.clientHeight)));
  if (scroll !== area.scrollTop) {
    area.scrollTop = scroll;
  }
}

function flushed() {
  return new Promise((resolve) => terminal.write('', resolve));
}

// The keys that the line editor ignores go to the browser (F5 reloads),
// and so do Shift+Tab, the way out of the terminal, and Ctrl+V, which
// pastes; Tab stays the editor's. Between runs every key is the browser's.
terminal.attachCustomKeyEventHandler((event) => {
  if (!running) {
    return false;
  }
  if (/^F\d+$/.test(event.key)) {
    return false;
  }
  if (event.key === 'Tab') {
    if (event.shiftKey) {
      return false;
    }
    // The terminal leaves Tab to the browser for a screen reader.
    if (event.type === 'keydown' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      terminal.input('\t');
    }
    return false;
  }
  const pasteKey = event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey &&
    (event.code === 'KeyV' || event.key === 'v' || event.key === 'V');
  return !pasteKey;
});

// A click or a tap anywhere on the page gives the terminal the keys
// during a run.
document.addEventListener('click', (event) => {
  if (running && !event.target.closest('button')) {
    terminal.focus();
  }
});

// The keys that a touch screen's keyboard lacks, as the terminal sends
// them. A tap on one leaves the keyboard where it is.
const keySequences = {
  Esc: () => '\x1b',
  Left: (app) => (app ? '\x1bOD' : '\x1b[D'),
  Right: (app) => (app ? '\x1bOC' : '\x1b[C'),
  Home: (app) => (app ? '\x1bOH' : '\x1b[H'),
  End: (app) => (app ? '\x1bOF' : '\x1b[F'),
};
if (touch) {
  document.body.classList.add('touch');
  extraKeys.hidden = false;
  for (const button of extraKeys.querySelectorAll('button')) {
    const keep = (event) => event.preventDefault();
    button.addEventListener('pointerdown', keep);
    button.addEventListener('mousedown', keep);
    button.addEventListener('click', () => {
      if (running) {
        terminal.input(keySequences[button.dataset.key](terminal.modes.applicationCursorKeysMode));
      }
    });
  }
}

// A vertical swipe scrolls: the area first where it is shorter than the
// terminal, and the terminal's scroll-back.
let swipe = null;
area.addEventListener('touchstart', (event) => {
  swipe = event.touches.length === 1 ? { y: event.touches[0].clientY, rest: 0 } : null;
}, { passive: true, capture: true });
area.addEventListener('touchmove', (event) => {
  if (!swipe || event.touches.length !== 1) {
    swipe = null;
    return;
  }
  const y = event.touches[0].clientY;
  let dy = y - swipe.y + swipe.rest; // > 0: towards the earlier rows
  swipe.y = y;
  const rowHeight = terminal.element.querySelector('.xterm-screen').offsetHeight / terminal.rows;
  const buffer = terminal.buffer.active;
  const areaMove = (move) => {
    const before = area.scrollTop;
    area.scrollTop = before - move;
    return before - area.scrollTop;
  };
  const lineMove = (move) => {
    const lines = Math.trunc(move / rowHeight);
    const possible = lines > 0 ? Math.min(lines, buffer.viewportY) : Math.max(lines, buffer.viewportY - buffer.baseY);
    if (possible !== 0) {
      terminal.scrollLines(-possible);
    }
    return possible * rowHeight;
  };
  if (dy > 0) {
    dy -= areaMove(dy);
    dy -= lineMove(dy);
  } else {
    dy -= lineMove(dy);
    dy -= areaMove(dy);
  }
  swipe.rest = Math.abs(dy) < rowHeight ? dy : 0;
  event.preventDefault();
  event.stopPropagation();
}, { passive: false, capture: true });
area.addEventListener('touchend', () => {
  swipe = null;
}, { capture: true });

async function start(module, takeFocus) {
  againButton.hidden = true; // at once: one run at a time
  statusLine.textContent = '';
  if (run.runs > 0) {
    await flushed();
    terminal.reset();
  }
  fitToWindow();
  chunks = [];
  Object.assign(run, { ended: false, status: null, interrupted: false });
  run.runs += 1;
  terminal.options.disableStdin = false;
  running = true;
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
      terminal.write(data, followCursor);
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
  running = false;
  await flushed();
  hint.hidden = true;
  statusLine.textContent = message;
  againButton.hidden = false;
  // Out of a frame's page the button takes the keys; in a frame, only
  // when they were there.
  if (!inFrame || (document.hasFocus() && document.activeElement === textarea)) {
    againButton.focus();
  }
  run.ended = true;
}

async function main() {
  await document.fonts.ready;
  let module;
  try {
    module = await compiling;
  } catch (error) {
    statusLine.textContent = `${name} tidak dapat dijalankan di peramban ini: ${error}`;
    return;
  }
  againButton.addEventListener('click', () => start(module, true));
  await start(module, !inFrame);
}

main();
