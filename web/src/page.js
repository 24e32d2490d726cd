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
const { fitToWindow, followCursor } = fitting(terminal);
terminal.textarea.setAttribute('autocomplete', 'off');
routeKeys(terminal, session);
const keyRow = touchControls(terminal, session);
const start = runner({
  name, terminal, fitToWindow, followCursor, announcer: announcements(terminal), box: answerBox(terminal), list: rowList(terminal),
  keyRow, session, inFrame,
});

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
