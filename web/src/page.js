// The page of one program: its terminal fitted to the window (fitting.js),
// the keys routed (keys.js, and touch.js on a touch screen), what a screen
// reader announces (announcements.js) and reads (answer-box.js,
// row-list.js), the
// program started at once, and, when it ends, its exit status and a button that
// runs it again (run.js).
//
// The page takes the keys at load only when it is the window's own page;
// in a frame of another page (a course page), a click or a tap gives them.
import { announcements } from './announcements.js';
import { answerBox } from './answer-box.js';
import { fitting, fontFor } from './fitting.js';
import { rowList } from './row-list.js';
import { routeKeys } from './keys.js';
import { runner } from './run.js';
import { MIN_COLUMNS, createTerminal } from './terminal.js';
import { touchControls } from './touch.js';

const name = document.body.dataset.program;
const area = document.getElementById('terminal');
const statusLine = document.getElementById('status');
const againButton = document.getElementById('again');

const inFrame = (() => {
  try {
    return window.self !== window.top;
  } catch {
    return true;
  }
})();
// Whether a run has the keys.
const session = { running: false };

// The module's bytes, from their base64 (in one step where the browser
// has one, which skips the line's whitespace).
function moduleBytes() {
  const base64 = document.getElementById('program-module').textContent;
  if (Uint8Array.fromBase64) {
    return Uint8Array.fromBase64(base64);
  }
  const text = atob(base64.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    bytes[i] = text.charCodeAt(i);
  }
  return bytes;
}

// Compiled at once, on the page's thread (the module is small: about a
// millisecond), so that the program can run to its first prompt before
// the page is first drawn (main, below). Some Chromium builds compile only
// modules of a few kilobytes there (a RangeError): the module is then
// compiled in the background, and the prompt comes a frame later.
function compiled() {
  const bytes = moduleBytes();
  try {
    return new WebAssembly.Module(bytes);
  } catch {
    return WebAssembly.compile(bytes); // or its error, for main() to report
  }
}
const compiling = compiled();

const terminal = createTerminal(area, { fontSize: fontFor(MIN_COLUMNS) });
const { fitToWindow, followCursor } = fitting(terminal);
terminal.textarea.setAttribute('autocomplete', 'off');
routeKeys(terminal, session);
const keyRow = touchControls(terminal, session);
const start = runner({
  name, terminal, fitToWindow, followCursor, announcer: announcements(terminal), box: answerBox(terminal), list: rowList(terminal),
  keyRow, session, inFrame,
});

async function main() {
  let module;
  try {
    module = await compiling;
  } catch (error) {
    statusLine.textContent = `${name} tidak dapat dijalankan di peramban ini: ${error}`;
    return;
  }
  againButton.addEventListener('click', () => start(module, true));
  start(module, !inFrame);
}

// The run starts as soon as this script has ended, in its turn (a
// microtask): the program writes its first prompt, and the terminal reads
// it, before the browser first draws the page, which then shows the
// prompt in its first frame rather than an empty terminal. Not from this
// script itself: the program reads a stack at its start (its return
// address, for a run-time error's report), and a stack that holds this
// script's outermost frame cost Chromium about 18 ms to read, against a
// fraction of a millisecond from the microtask. Fonts that are still
// loading are waited for.
if (document.fonts.status === 'loaded') {
  queueMicrotask(main);
} else {
  document.fonts.ready.then(main);
}
