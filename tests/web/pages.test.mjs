// The programs' web pages, opened from disk in headless Chromium (and
// once in Firefox ESR), typed key by key: the page's terminal must end
// with the screen that the native program leaves for the same keys, cell
// by cell, from the same bytes, and with the same exit status.
//
//   node --test tests/web/pages.test.mjs
//
// Needs the web build (build/web/pages, or WEB_PAGES_DIR), the dev build's
// native programs (build/dev, or NATIVE_BUILD_DIR) and the browsers and
// npm packages of tools/install-deps.sh --web.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PageRun, askedAtStart, launch, modulePath, pagesDir, replayNative, runBoth, typeOnPage, until, viewOf } from './harness.mjs';
import { readModule, resolve } from '../../web/resolve-address.mjs';

const countPrompt = ' Jumlah data : ';
const valuePrompt = ' Data yang akan dicari : ';
const programs = ['plain_search', 'trace_search'];

// The keys of whole answers, one key at a time.
const keysOf = (text) => [...text];
const answer = (text, then) => ({ keys: [...keysOf(text), 'Enter'], until: then });
const search = (count, value) => [
  answer(count, until.shows(valuePrompt)),
  answer(value, until.result),
  { keys: ['Enter'], until: until.ended },
];

// The dialogues: keys, what each step waits for, and the exit status.
const dialogues = [
  { name: 'a value that is found', steps: search('12', '75'), status: 0 },
  { name: 'a value that is not found', steps: search('12', '13'), status: 0 },
  { name: 'a count above 12', steps: search('15', '47'), status: 0 },
  { name: 'a count of 0', steps: search('0', '6'), status: 0 },
  {
    name: 'answers edited with every editing key',
    steps: [
      // "45", back to the start and over the 4 with 1, then the 5 dropped
      // at the end and a 2 typed: 12.
      { keys: ['4', '5', 'Left', 'Left'], until: until.cursorAt(countPrompt, 16) },
      { keys: ['1', 'Right', 'Backspace', '2', 'Home'], until: until.cursorAt(countPrompt, 16) },
      { keys: ['End', 'Enter'], until: until.shows(valuePrompt) },
      // Esc and Ctrl+Y erase the line, Ctrl+S drops the last character;
      // Ctrl+J ends the line as Enter does: 75.
      { keys: ['8', '8', 'Esc'], until: until.answer(valuePrompt, '') },
      { keys: ['7', '7', 'Ctrl+Y'], until: until.answer(valuePrompt, '') },
      { keys: ['7', '6', 'Ctrl+S', '5'], until: until.answer(valuePrompt, '75') },
      { keys: ['Ctrl+J'], until: until.result },
      { keys: ['Enter'], until: until.ended },
    ],
    status: 0,
  },
  { name: 'an answer that is not a number', steps: [answer('abc', until.ended)], status: 106, addresses: true },
  {
    name: 'Ctrl+C at the second prompt',
    // The 7 shown first: a terminal drops the keys that the program has
    // not read yet when Ctrl+C comes.
    steps: [
      answer('5', until.shows(valuePrompt)),
      { keys: ['7'], until: until.answer(valuePrompt, '7') },
      { keys: ['Ctrl+C'], until: until.ended },
    ],
    status: 130,
  },
];

// A run-time error's address lines, with the addresses themselves, which
// differ between the native program and the module.
const addressLine = /^(Runtime error 106 at 0x|  0x)[0-9A-F]{8}$/;
const masked = (text) => text.replace(/(Runtime error 106 at 0x|\n  0x)[0-9A-F]{8}/g, '$1########');
function maskScreen(screen) {
  const lines = screen.lines.map((line) => {
    const text = line.text.trimEnd();
    if (!addressLine.test(text)) {
      return line;
    }
    const digits = text.length - 8;
    return {
      text: `${text.slice(0, digits)}########`,
      cells: line.cells.map((cell, x) => (x >= digits && x < text.length ? `#${cell.slice(1)}` : cell)),
    };
  });
  return { ...screen, lines };
}

// The first cell where two screens differ, for the failure message.
function firstDifference(a, b) {
  for (let y = 0; y < Math.max(a.lines.length, b.lines.length); y++) {
    const [la, lb] = [a.lines[y], b.lines[y]];
    if (!la || !lb) {
      return `line ${y}: only on ${la ? 'the page' : 'the native screen'}`;
    }
    const x = la.cells.findIndex((cell, i) => cell !== lb.cells[i]);
    if (x >= 0) {
      return `line ${y} column ${x + 1}: page ${la.cells[x]}, native ${lb.cells[x]}\n page:   ${la.text}\n native: ${lb.text}`;
    }
  }
  return 'none in the cells';
}

function assertSameRun(page, native, expectedStatus) {
  assert.deepEqual(page.errors, [], 'errors on the page');
  assert.equal(native.status, expectedStatus, 'the native program\'s exit status');
  assert.equal(page.status, expectedStatus, 'the exit status on the page');
  const pageBytes = masked(Buffer.from(page.bytes).toString('latin1'));
  const nativeBytes = masked(native.bytes.toString('latin1'));
  assert.ok(nativeBytes.startsWith(askedAtStart), 'the native program asks the terminal first');
  const nativeScreenBytes = nativeBytes.slice(askedAtStart.length);
  if (pageBytes !== nativeScreenBytes) {
    let at = 0;
    while (pageBytes[at] === nativeScreenBytes[at]) {
      at++;
    }
    assert.fail(`the bytes differ at ${at} of ${pageBytes.length} (native ${nativeScreenBytes.length}):\n` +
      ` page:   ${JSON.stringify(pageBytes.slice(Math.max(0, at - 40), at + 40))}\n` +
      ` native: ${JSON.stringify(nativeScreenBytes.slice(Math.max(0, at - 40), at + 40))}`);
  }
  const [a, b] = [maskScreen(page.screen), maskScreen(native.screen)];
  assert.ok(JSON.stringify(a) === JSON.stringify(b),
    `the screens differ: ${firstDifference(a, b)}; cursor page ${JSON.stringify(a.cursor)} native ${JSON.stringify(b.cursor)}`);
}

// The page's message at the end of a run.
function endMessage(program, status) {
  return status === 130
    ? `${program} dihentikan dengan Ctrl+C (status keluar 130).`
    : `${program} selesai dengan status keluar ${status}.`;
}

// The addresses of a run-time error on the page are positions in the
// module: the first (twice) the call of code_address() just after the
// failing read's check, the last the call of the main routine in the
// start-up code.
function assertAddressesResolve(program, screen) {
  const addresses = screen.lines
    .map((line) => line.text.trimEnd())
    .filter((text) => addressLine.test(text))
    .map((text) => parseInt(text.slice(-8), 16));
  assert.equal(addresses.length, 3, 'three address lines');
  assert.equal(addresses[0], addresses[1]);
  const module = readModule(readFileSync(modulePath(program)));
  const [failing, , main] = addresses.map((address) => resolve(module, address));
  assert.deepEqual(
    [failing, main].map((found) => found && { name: found.name, calls: found.calls }),
    [
      { name: 'console::read_number_line()', calls: 'console::code_address()' },
      { name: '_start', calls: 'console::(anonymous namespace)::call_main_routine(void (*)())' },
    ],
  );
}

async function checkDialogue(browser, program, dialogue, viewport, options = {}) {
  const { page, native, pageRun } = await runBoth(browser, program, dialogue.steps, viewport, options);
  try {
    assertSameRun(page, native, dialogue.status);
    assert.equal(page.message, endMessage(program, dialogue.status));
    if (dialogue.addresses) {
      assertAddressesResolve(program, page.screen);
    }
    return page;
  } finally {
    await pageRun.close();
  }
}

// What a screen reader is given to announce through a whole run: each
// prompt, the result, a run-time error and the end status, each once, in
// the order of the screen, and nothing of a trace's narration. Each entry
// is one announcement, its rows joined by blanks.
const resultFound = ['Hasil Pencarian dengan SEQUENTIAL SEARCH :', ':: Data ditemukan pada indeks ke-8'];
const announced = [
  {
    name: 'a value found',
    program: 'trace_search',
    steps: search('12', '75'),
    heard: ['Jumlah data :', 'Data yang akan dicari :',
      [resultFound[0], '>> Karena idx tidak sama dengan 0 ==> idx = 8, maka :', resultFound[1]].join(' '),
      endMessage('trace_search', 0)],
  },
  {
    name: 'the longest trace, nothing found',
    program: 'trace_search',
    steps: search('12', '13'),
    heard: ['Jumlah data :', 'Data yang akan dicari :',
      'Hasil Pencarian dengan SEQUENTIAL SEARCH : >> Karena idx = 0 maka : :: Data tidak ditemukan.', endMessage('trace_search', 0)],
  },
  {
    name: 'a run-time error at the second prompt',
    program: 'trace_search',
    steps: [answer('5', until.shows(valuePrompt)), answer('xyz', until.ended)],
    heard: ['Jumlah data :', 'Data yang akan dicari :', 'Runtime error 106 at 0x######## 0x######## 0x########',
      endMessage('trace_search', 106)],
  },
  {
    name: 'a value found',
    program: 'plain_search',
    steps: search('12', '75'),
    heard: ['Jumlah data :', 'Data yang akan dicari :', resultFound.join(' '), endMessage('plain_search', 0)],
  },
  {
    name: 'a run-time error',
    program: 'plain_search',
    steps: [answer('abc', until.ended)],
    heard: ['Jumlah data :', 'Runtime error 106 at 0x######## 0x######## 0x########', endMessage('plain_search', 106)],
  },
  {
    name: 'Ctrl+C at the second prompt',
    program: 'plain_search',
    steps: [answer('5', until.shows(valuePrompt)), { keys: ['7'], until: until.answer(valuePrompt, '7') },
      { keys: ['Ctrl+C'], until: until.ended }],
    heard: ['Jumlah data :', 'Data yang akan dicari :', endMessage('plain_search', 130)],
  },
];

async function checkAnnounced(browser, { program, steps, heard }) {
  const page = await PageRun.open(browser, program, undefined, { announcements: true });
  try {
    await typeOnPage(page, steps);
    // The end status is the last thing said.
    const log = await eventually('the end status announced', () => page.page.evaluate(() => window.announced),
      (said) => said.at(-1)?.includes('status keluar'));
    assert.deepEqual(log.map((text) => text.replace(/0x[0-9A-F]{8}/g, '0x########')), heard);
  } finally {
    await page.close();
  }
}

// The terminal's input box, which a screen reader reads back, after each
// editing key: the answer the program will read, the caret where the
// cursor is; nothing between answers. An answer of 254 characters (the
// line's limit, over four rows) after 260 were typed.
const longAnswer = 'x'.repeat(254);
const boxSteps = [
  { keys: ['9', '9'], until: until.answer(countPrompt, '99'), box: ['99', 2] },
  { keys: ['Esc'], until: until.answer(countPrompt, ''), box: ['', 0] },
  { keys: ['Tab'], until: until.cursorAt(countPrompt, 17), box: ['\t', 1] },
  { keys: ['Backspace'], until: until.answer(countPrompt, ''), box: ['', 0] },
  { keys: ['1', '5', 'Home'], until: until.cursorAt(countPrompt, 16), box: ['15', 0] },
  // Typed over the 1; the 5 taken back at the end and a 2 typed.
  { keys: ['1', 'End', 'Backspace', '2'], until: until.answer(countPrompt, '12'), box: ['12', 2] },
  { keys: ['Left'], until: until.cursorAt(countPrompt, 17), box: ['12', 1] },
  { keys: ['Right', 'Enter'], until: until.shows(valuePrompt), box: ['', 0] },
  { keys: ['7', '6', 'Ctrl+S'], until: until.answer(valuePrompt, '7'), box: ['7', 1] },
  { keys: ['Ctrl+Y'], until: until.answer(valuePrompt, ''), box: ['', 0] },
  {
    keys: [...'x'.repeat(260)],
    until: { what: '254 characters typed', test: (v) => v.rows.join('').includes(`${valuePrompt}${longAnswer}`) && !v.rows.join('').includes(`${longAnswer}x`) },
    box: [longAnswer, 254],
  },
  { keys: ['Home'], until: until.cursorAt(valuePrompt, 26), box: [longAnswer, 0] },
  { keys: ['Right', 'Right'], until: until.cursorAt(valuePrompt, 28), box: [longAnswer, 2] },
  { keys: ['Esc'], until: until.answer(valuePrompt, ''), box: ['', 0] },
  answer('75', until.result),
  { keys: ['Enter'], until: until.ended, box: ['', 0] },
].map((step) => ({
  ...step,
  check: step.box && (async (run) => {
    const box = await run.page.evaluate(() => {
      const textarea = window.searchPage.terminal.textarea;
      return [textarea.value, textarea.selectionStart, textarea.selectionEnd];
    });
    assert.deepEqual(box, [...step.box, step.box[1]], `the box after ${step.keys.join(' ').slice(0, 40)}`);
  }),
}));

async function checkAnswerBox(browser, program) {
  const { page, native, pageRun } = await runBoth(browser, program, boxSteps);
  try {
    assertSameRun(page, native, 0);
  } finally {
    await pageRun.close();
  }
}

// Whether the rows that hold these texts (the last such row each; the
// cursor's row for null) show whole, within the area, the window and the
// part of the window that shows (the visual viewport).
function rowsInSight(texts) {
  const terminal = window.searchPage.terminal;
  const buffer = terminal.buffer.active;
  const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
  const area = document.getElementById('terminal').getBoundingClientRect();
  const rowHeight = screen.height / terminal.rows;
  const shown = window.visualViewport ?? { offsetTop: 0, height: window.innerHeight };
  const [top, bottom] = [Math.max(area.top, 0, shown.offsetTop), Math.min(area.bottom, window.innerHeight, shown.offsetTop + shown.height)];
  return texts.map((text) => {
    let line = buffer.baseY + buffer.cursorY;
    if (text !== null) {
      for (line = buffer.length - 1; line >= 0 && !buffer.getLine(line).translateToString(true).includes(text); line--);
    }
    const rowTop = screen.top + (line - buffer.viewportY) * rowHeight;
    const inSight = line >= 0 && rowTop >= top - 0.5 && rowTop + rowHeight <= bottom + 0.5;
    return inSight ? `${text ?? 'the cursor'}: in sight` : `${text ?? 'the cursor'}: ${rowTop} to ${rowTop + rowHeight} out of ${top} to ${bottom}`;
  });
}

// A phone held upright, at the end of a trace: the result rows, and the
// rows below them down to the cursor's, stay in sight once the end notice
// and the button have taken their room.
const upright = [[360, 740], [390, 844], [412, 915]];
const resultRows = ['Hasil Pencarian dengan SEQUENTIAL SEARCH :', ':: Data ditemukan pada indeks ke-8'];
async function checkResultAtEnd(browser, [width, height], phoneLike) {
  const page = await PageRun.open(browser, 'trace_search', { width, height, ...(phoneLike ? { isMobile: true, hasTouch: true, deviceScaleFactor: 3 } : {}) });
  try {
    await typeOnPage(page, search('12', '75'));
    // Down to the cursor's row, the last, as before the end.
    const wanted = [...resultRows.map((text) => `${text}: in sight`), 'the cursor: in sight'];
    await eventually('the result rows in sight', () => page.page.evaluate(rowsInSight, [...resultRows, null]),
      (seen) => JSON.stringify(seen) === JSON.stringify(wanted));
  } finally {
    await page.close();
  }
}

// A phone held sideways whose keyboard comes up at the value prompt: the
// window's height halved, before any key; the prompt's row (the cursor's)
// comes into sight, and stays there with the answer typed.
const sideways = [[740, 360], [844, 390]];
async function checkPromptWithKeyboard(browser, [width, height], phoneLike) {
  const viewport = { width, height, ...(phoneLike ? { isMobile: true, hasTouch: true, isLandscape: true, deviceScaleFactor: 3 } : {}) };
  const page = await PageRun.open(browser, 'trace_search', viewport);
  try {
    const inSight = ['the cursor: in sight', `${valuePrompt.trim()}: in sight`];
    const check = (what) => eventually(what, () => page.page.evaluate(rowsInSight, [null, valuePrompt.trim()]),
      (seen) => JSON.stringify(seen) === JSON.stringify(inSight));
    await typeOnPage(page, [
      {
        ...answer('12', until.shows(valuePrompt)),
        check: async (run) => {
          await run.page.setViewport({ ...viewport, height: Math.floor(height / 2) });
          await check('the value prompt in sight with the keyboard up');
        },
      },
      { keys: ['7', '5'], until: until.answer(valuePrompt, '75'), check: () => check('the answer in sight') },
      { keys: ['Enter'], until: until.result },
      { keys: ['Enter'], until: until.ended },
    ]);
  } finally {
    await page.close();
  }
}

// The row list that a screen reader reads, and the screen, once the
// screen shows all that was written and has been drawn (a frame, and the
// tasks queued by then): the same rows.
const listAndScreen = `(async () => {
  const terminal = window.searchPage.terminal;
  await new Promise((done) => terminal.write('', done));
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
  const list = [...document.querySelectorAll('.xterm-accessibility-tree > *')]
    .map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd());
  return { list, screen: (${viewOf})(terminal).rows.map((row) => row.trimEnd()) };
})()`;

// The page for a screen reader: its name, a heading, the main landmark
// around the terminal, the row list named, and the rows in the list as
// soon as on the screen, at the first prompt and after keys.
async function checkNamesAndRows(browser, program) {
  const page = await PageRun.open(browser, program);
  try {
    await page.waitFor(until.shows(countPrompt));
    const sameRows = async (when) => {
      const { list, screen } = await page.page.evaluate(listAndScreen);
      assert.deepEqual(list, screen, `the row list ${when}`);
    };
    await sameRows('at the first prompt');
    const names = await page.page.evaluate(() => ({
      title: document.title,
      headings: [...document.querySelectorAll('h1')].map((h) => h.textContent),
      terminalInMain: document.querySelector('main')?.contains(document.getElementById('terminal')) ?? false,
      list: document.querySelector('[role="list"]')?.getAttribute('aria-label'),
    }));
    assert.deepEqual(names, {
      title: `${program}: pencarian beruntun`,
      headings: [`${program}: pencarian beruntun`],
      terminalInMain: true,
      list: 'Baris-baris layar terminal',
    });
    for (const step of [
      { keys: ['1'], until: until.answer(countPrompt, '1') },
      { keys: ['2'], until: until.answer(countPrompt, '12') },
      { keys: ['Backspace'], until: until.answer(countPrompt, '1') },
      { keys: ['5', 'Enter'], until: until.shows(valuePrompt) },
    ]) {
      await page.press(step.keys);
      await page.waitFor(step.until);
      await sameRows(`after ${step.keys.join(' ')}`);
    }
  } finally {
    await page.close();
  }
}

// axe-core's checks of the page (web/package.json pins it), at each stage
// of a run: the first prompt, the value prompt, the result, the end.
const axeSource = readFileSync(createRequire(join(import.meta.dirname, '../../web/package.json')).resolve('axe-core/axe.min.js'), 'utf8');
async function checkAxe(browser, program, viewport) {
  const page = await PageRun.open(browser, program, viewport);
  try {
    const violations = {};
    const audit = async (stage) => {
      const found = await page.page.evaluate(`(async () => {
        if (!window.axe) {
          ${axeSource}
        }
        const results = await window.axe.run(document, { resultTypes: ['violations'] });
        return results.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
      })()`);
      if (found.length > 0) {
        violations[stage] = found;
      }
    };
    await typeOnPage(page, [
      { keys: [], until: until.shows(countPrompt), check: () => audit('the first prompt') },
      { ...answer('12', until.shows(valuePrompt)), check: () => audit('the value prompt') },
      { ...answer('75', until.result), check: () => audit('the result') },
      { keys: ['Enter'], until: until.ended, check: () => audit('the end') },
    ]);
    assert.deepEqual(violations, {});
  } finally {
    await page.close();
  }
}

const keyboardAloneTitle =
  'trace_search by keyboard alone: Tab is the editor\'s, Shift+Tab leaves (as the page says), F5 is the browser\'s; after the run Tab and Shift+Tab go in and out of the terminal';

// Polls until `ok` holds for what `probe` gives, or fails after a while.
async function eventually(what, probe, ok) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const value = await probe();
    if (ok(value)) {
      return value;
    }
    if (Date.now() > deadline) {
      assert.fail(`waited in vain for ${what}; last seen: ${JSON.stringify(value)}`);
    }
    await new Promise((done) => setTimeout(done, 10));
  }
}

// Real key events, one after another, with no mouse. A browser may handle
// a key after its press has returned: each check waits for the key's
// effect.
async function keyboardAlone(browser) {
  const page = await PageRun.open(browser, 'trace_search');
  try {
    await page.page.evaluate(() => {
      window.keyDowns = [];
      // Whether the page kept the key from the browser; a reload by F5 is
      // then stopped here, so that the run goes on.
      window.addEventListener('keydown', (event) => {
        window.keyDowns.push({ key: event.key, kept: event.defaultPrevented });
        if (event.key === 'F5') {
          event.preventDefault();
        }
      });
    });
    await page.waitFor(until.shows(countPrompt));
    // The terminal's input, another element by its id or tag, or the
    // browser's own controls.
    const focused = () => page.page.evaluate(() => {
      if (!document.hasFocus()) {
        return 'outside';
      }
      const element = document.activeElement;
      return element === window.searchPage.terminal.textarea ? 'input' : element.id || element.tagName;
    });
    let sent = '';
    const typed = (bytes) => eventually(`the bytes ${JSON.stringify(bytes)}`, async () => (sent += await page.typed()),
      (all) => all === bytes || !bytes.startsWith(all));
    assert.match(await page.page.evaluate(() => document.body.innerText), /Shift\+Tab keluar dari terminal/);
    // Tab goes to the program as on a terminal (the editor keeps it as a
    // byte of the answer), and Backspace takes it out again; F5 sends
    // nothing and is left to the browser.
    await page.press(['Tab']);
    assert.equal(await typed('\t'), '\t');
    assert.equal(await focused(), 'input');
    await page.press(['Backspace', 'F5']);
    assert.equal(await typed('\t\x7f'), '\t\x7f');
    const f5 = await eventually('F5', () => page.page.evaluate(() => window.keyDowns.find((event) => event.key === 'F5')), Boolean);
    assert.deepEqual(f5, { key: 'F5', kept: false });
    await page.press(['Shift+Tab']);
    await eventually('the focus out of the terminal', focused, (where) => where !== 'input');
    // Back in by Tab, and on with the dialogue.
    await page.press(['Tab']);
    await eventually('the focus back in the terminal', focused, (where) => where === 'input');
    assert.equal(sent + (await page.typed()), '\t\x7f', 'nothing sent for Shift+Tab and the Tab that came back');
    await page.press([...'12', 'Enter']);
    await page.waitFor(until.shows(valuePrompt));
    await page.press([...'75', 'Enter']);
    await page.waitFor(until.result);
    await page.press(['Enter']);
    await page.waitFor(until.ended);
    await eventually('the focus on the button', focused, (where) => where === 'again');
    // Back from the button into the terminal's input, and out of it again
    // either way: Tab, Shift+Tab and Enter are the browser's there now.
    await page.press(['Shift+Tab']);
    await eventually('Shift+Tab from the button into the input', focused, (where) => where === 'input');
    await page.press(['Enter', 'Tab']);
    await eventually('Tab out of the input', focused, (where) => where === 'again');
    await page.press(['Shift+Tab']);
    await eventually('Shift+Tab back into the input', focused, (where) => where === 'input');
    await page.press(['Shift+Tab']);
    await eventually('Shift+Tab out of the input', focused, (where) => where !== 'input');
    assert.equal(await page.typed(), '12\r75\r\r', 'nothing sent after the run');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
}

// Run in the page before its own script: a browser that compiles and
// instantiates on the page's thread only modules of at most 4 KB, as some
// Chromium builds do (a RangeError), and the rest only in the background.
function smallModulesOnlyOnThePageThread() {
  const { Module, Instance } = WebAssembly;
  const limited = (what) => new RangeError(`WebAssembly.${what} is disallowed on the main thread, if the buffer size is larger than 4KB.`);
  WebAssembly.Module = function (bytes) {
    if (bytes.byteLength > 4096) {
      throw limited('Compile');
    }
    return new Module(bytes);
  };
  WebAssembly.Instance = function () {
    throw limited('Instance');
  };
  WebAssembly.Module.prototype = Module.prototype;
  WebAssembly.Instance.prototype = Instance.prototype;
}

describe('the web pages in Chromium', () => {
  let browser;
  before(async () => {
    browser = await launch('chromium');
  });
  after(async () => {
    await browser?.close();
  });

  for (const program of programs) {
    for (const dialogue of dialogues) {
      it(`${program}: ${dialogue.name}, as the native program`, async () => {
        const page = await checkDialogue(browser, program, dialogue);
        assert.deepEqual(page.size, { cols: 80, rows: 25 }, 'the size in a window too small for more');
      });
    }

    it(`${program}: runs where the browser compiles only small modules on the page's thread`, async () => {
      await checkDialogue(browser, program, dialogues[0], undefined, { beforeLoad: smallModulesOnlyOnThePageThread });
    });

    it(`${program}: takes the keys at once, black on light grey`, async () => {
      const page = await PageRun.open(browser, program);
      try {
        await page.waitFor(until.shows(countPrompt));
        // The rows' colours are read from the page, which xterm.js paints in
        // the frame after the buffer holds the prompt: wait for that frame.
        await page.page.waitForFunction(
          (prompt) => [...document.querySelectorAll('.xterm-rows > div')].some((row) => row.textContent.includes(prompt)),
          {},
          countPrompt.trim(),
        );
        const shown = await page.page.evaluate(() => ({
          focused: document.activeElement.classList.contains('xterm-helper-textarea'),
          colours: [...new Set([...document.querySelectorAll('.xterm-rows span')].map((span) => {
            const style = getComputedStyle(span);
            return `${style.color} on ${style.backgroundColor}`;
          }))],
        }));
        assert.deepEqual(shown, { focused: true, colours: ['rgb(0, 0, 0) on rgb(170, 170, 170)'] });
      } finally {
        await page.close();
      }
    });

    it(`${program}: runs again after the end, as a fresh run of the native program`, async () => {
      const page = await PageRun.open(browser, program);
      try {
        const first = await typeOnPage(page, dialogues[0].steps);
        assert.equal(first.status, 0);
        assert.equal(await page.page.evaluate(() => document.activeElement.id), 'again');
        await page.press(['Enter']);
        await page.page.waitForFunction(() => window.searchPage.runs === 2);
        const again = await typeOnPage(page, dialogues[1].steps);
        assertSameRun(again, await replayNative(program, dialogues[1].steps, again), 0);
      } finally {
        await page.close();
      }
    });
  }

  it('trace_search: a window with room for more than 80 x 25, as the native program in a terminal of that size', async () => {
    const page = await checkDialogue(browser, 'trace_search', dialogues[0], { width: 1280, height: 800 });
    assert.ok(page.size.cols > 80 && page.size.rows > 25, `the size: ${JSON.stringify(page.size)}`);
  });

  listenerAndPhoneCases(() => browser, true);
});

// The cases of a student who listens or holds a phone, the same in every
// browser (the browser is launched in the suite's before(), after the
// cases are named); phoneLike: the result checked as on a phone (touch, emulated).
function listenerAndPhoneCases(browserOf, phoneLike) {
  for (const run of announced) {
    it(`${run.program}, ${run.name}: a screen reader hears each prompt, the result or the error, and the end status, once each, in order`,
      () => checkAnnounced(browserOf(), run));
  }

  it('plain_search: the input box holds the answer the program will read, after every editing key, as the native program', () =>
    checkAnswerBox(browserOf(), 'plain_search'));

  for (const program of programs) {
    it(`${program} for a screen reader: the page's name, heading and main landmark, the row list named and as the screen at once`, () =>
      checkNamesAndRows(browserOf(), program));
  }

  for (const size of upright) {
    it(`trace_search upright at ${size.join('x')}: the result rows in sight after the end`, () =>
      checkResultAtEnd(browserOf(), size, phoneLike));
  }
  for (const size of sideways) {
    it(`trace_search sideways at ${size.join('x')}, the keyboard up at the value prompt: the prompt and the answer in sight before a key`, () =>
      checkPromptWithKeyboard(browserOf(), size, false));
  }
}

// Firefox ESR, driven through WebDriver BiDi.
describe('the web pages in Firefox ESR', () => {
  let browser;
  before(async () => {
    browser = await launch('firefox');
  });
  after(async () => {
    await browser?.close();
  });

  it(keyboardAloneTitle, () => keyboardAlone(browser));

  for (const [program, dialogue] of [
    ['trace_search', dialogues.find((d) => d.name.startsWith('answers edited'))],
    ['plain_search', dialogues.find((d) => d.addresses)],
  ]) {
    it(`${program}: ${dialogue.name}, as the native program`, async () => {
      await checkDialogue(browser, program, dialogue);
    });
  }

  listenerAndPhoneCases(() => browser, false);
});

// Where the page is small: a phone held either way (touch, as Chromium
// emulates a phone), and a small window at 200% zoom (half the CSS
// pixels, each two device pixels).
const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 2.625 };
const layouts = [
  { name: 'a phone in portrait', viewport: { width: 412, height: 915, ...phone }, touch: true },
  { name: 'a phone in landscape', viewport: { width: 915, height: 412, isLandscape: true, ...phone }, touch: true },
  { name: 'a window at 200% zoom', viewport: { width: 320, height: 200, deviceScaleFactor: 2 }, touch: false },
  // The terminal keeps its size for the run; the font follows the width.
  {
    name: 'a phone turned from portrait to landscape during the run',
    viewport: { width: 412, height: 915, ...phone },
    turnTo: { width: 915, height: 412, isLandscape: true, ...phone },
    touch: true,
  },
];

// Where the page shows the terminal's columns and the row above the
// cursor, in the window's CSS pixels.
function layoutOnPage() {
  const terminal = window.searchPage.terminal;
  const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
  const area = document.getElementById('terminal').getBoundingClientRect();
  const rowHeight = screen.height / terminal.rows;
  const buffer = terminal.buffer.active;
  const row = buffer.baseY - buffer.viewportY + buffer.cursorY - 1;
  return {
    cols: terminal.cols,
    columns: { left: screen.left, right: screen.left + screen.width },
    shown: { left: Math.max(area.left, 0), right: Math.min(area.right, window.innerWidth),
      top: Math.max(area.top, 0), bottom: Math.min(area.bottom, window.innerHeight) },
    row: { top: screen.top + row * rowHeight, bottom: screen.top + (row + 1) * rowHeight },
  };
}

// The line of the terminal's buffer (scroll-back included) at the top of
// what shows.
const firstLineInSight = () => {
  const terminal = window.searchPage.terminal;
  const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
  const area = document.getElementById('terminal').getBoundingClientRect();
  const rowHeight = screen.height / terminal.rows;
  return terminal.buffer.active.viewportY + Math.floor((Math.max(area.top, 0) - screen.top) / rowHeight);
};

// A finger drawn down the terminal, in steps.
async function swipeDown(page) {
  const area = await page.$('#terminal');
  const box = await area.boundingBox();
  const x = box.x + box.width / 2;
  const [from, to] = [box.y + box.height * 0.2, box.y + box.height * 0.8];
  await page.touchscreen.touchStart(x, from);
  for (let y = from; y <= to; y += 10) {
    await page.touchscreen.touchMove(x, y);
  }
  await page.touchscreen.touchEnd();
}

// Puts text on the browser's clipboard, as a copy on another page would,
// and gives the terminal the keys again.
async function copyToClipboard(page, text) {
  const copied = await page.page.evaluate((copy) => {
    const field = document.createElement('textarea');
    field.value = copy;
    document.body.append(field);
    field.select();
    const done = document.execCommand('copy');
    field.remove();
    window.searchPage.terminal.focus();
    return done;
  }, text);
  assert.ok(copied, 'the copy');
}

describe('the web pages on a phone, in frames, by keyboard alone and for a screen reader, in Chromium', () => {
  let browser;
  before(async () => {
    browser = await launch('chromium');
  });
  after(async () => {
    await browser?.close();
  });

  for (const layout of layouts) {
    it(`trace_search on ${layout.name}: every column and the result in sight${layout.touch ? ', a swipe scrolls back' : ''}, as the native program`, async () => {
      const steps = search('12', '13');
      steps[1] = {
        ...steps[1],
        prepare: async (run) => {
          if (layout.turnTo) {
            const before = await run.page.evaluate(() => window.searchPage.terminal.options.fontSize);
            await run.page.setViewport(layout.turnTo);
            await eventually('the font to change with the width',
              () => run.page.evaluate(() => window.searchPage.terminal.options.fontSize), (size) => size !== before);
          }
        },
        check: async (run) => {
          const shown = await run.page.evaluate(layoutOnPage);
          assert.ok(shown.cols >= 80, `${shown.cols} columns`);
          assert.ok(shown.columns.left >= shown.shown.left && shown.columns.right <= shown.shown.right,
            `the columns ${JSON.stringify(shown.columns)} within ${JSON.stringify(shown.shown)}`);
          assert.ok(shown.row.top >= shown.shown.top && shown.row.bottom <= shown.shown.bottom,
            `the result's row ${JSON.stringify(shown.row)} within ${JSON.stringify(shown.shown)}`);
          if (layout.touch) {
            const before = await run.page.evaluate(firstLineInSight);
            await swipeDown(run.page);
            await eventually(`a line before ${before} in sight`, () => run.page.evaluate(firstLineInSight), (line) => line < before);
          }
        },
      };
      const { page, native, pageRun } = await runBoth(browser, 'trace_search', steps, layout.viewport);
      try {
        assertSameRun(page, native, 0);
      } finally {
        await pageRun.close();
      }
    });
  }

  // What shows below the terminal on a phone, by id: during the run and
  // after it, held upright and sideways.
  for (const [how, viewport, turn] of [['upright', layouts[0].viewport, true], ['sideways', layouts[1].viewport, false]]) {
    it(`plain_search on a phone held ${how}: the key row and the hints during the run only, ${turn ? 'a line that says to turn the phone' : 'no line about turning it'}`, async () => {
      const page = await PageRun.open(browser, 'plain_search', viewport);
      try {
        const shown = () => page.page.evaluate(() => ['keys', 'hint', 'turn', 'again'].filter((id) => document.getElementById(id)?.checkVisibility()));
        await page.waitFor(until.shows(countPrompt));
        assert.deepEqual(await shown(), ['keys', 'hint', ...(turn ? ['turn'] : [])], 'during the run');
        if (turn) {
          assert.equal(await page.page.evaluate(() => document.getElementById('turn').textContent), 'Putar ponsel ke samping agar huruf lebih besar.');
        }
        await typeOnPage(page, [answer('abc', until.ended)]);
        assert.deepEqual(await shown(), [...(turn ? ['turn'] : []), 'again'], 'after the run');
      } finally {
        await page.close();
      }
    });
  }

  it('plain_search on a phone: the row of extra keys edits an answer, text comes with no key, as the native program; targets a finger can hit', async () => {
    // The buttons a finger taps: the key row's during the run, the
    // button's after it.
    const sizes = (run, selector) => run.page.evaluate((buttons) => [...document.querySelectorAll(buttons)].map((button) => {
      const box = button.getBoundingClientRect();
      return Math.min(box.width, box.height) >= 44 ? 'large enough' : `${button.textContent}: ${box.width} x ${box.height}`;
    }), selector);
    let keySizes;
    const steps = [
      { keys: ['text:45'], until: until.answer(countPrompt, '45'), check: async (run) => {
        keySizes = await sizes(run, '#keys button');
      } },
      { keys: ['tap:Left', 'tap:Left'], until: until.cursorAt(countPrompt, 16) },
      { keys: ['1', 'tap:Right', 'Backspace', '2', 'tap:Home'], until: until.cursorAt(countPrompt, 16) },
      { keys: ['tap:End', 'Enter'], until: until.shows(valuePrompt) },
      { keys: ['8', '8', 'tap:Esc'], until: until.answer(valuePrompt, '') },
      answer('75', until.result),
      { keys: ['Enter'], until: until.ended },
    ];
    const { page, native, pageRun } = await runBoth(browser, 'plain_search', steps, layouts[0].viewport);
    try {
      assertSameRun(page, native, 0);
      assert.deepEqual(page.typed, ['', '45', '\x1b[D\x1b[D', '1\x1b[C\x7f2\x1b[H', '\x1b[F\r', '88\x1b', '75\r', '\r']);
      const targets = {
        sizes: [...keySizes, ...(await sizes(pageRun, '#again'))],
        corrections: await pageRun.page.evaluate(() => ['autocorrect', 'autocapitalize', 'autocomplete', 'spellcheck']
          .map((name) => window.searchPage.terminal.textarea.getAttribute(name))),
      };
      assert.deepEqual(targets, { sizes: Array(6).fill('large enough'), corrections: ['off', 'off', 'off', 'false'] });
    } finally {
      await pageRun.close();
    }
  });
  it('a course page with two frames, one of another origin: neither takes the keys at load; a click gives them', async () => {
    // The course page and a page beside it from one server, the other
    // page from a second one: two origins.
    const course = `<!DOCTYPE html><html lang="id"><head><link rel="icon" href="data:,"></head><body>
      <h1>Pencarian beruntun</h1>
      <iframe id="small" src="http://127.0.0.1:PORT/trace_search.html" width="400" height="260" title="trace_search"></iframe>
      <div style="height: 2000px"></div>
      <iframe id="below" src="/plain_search.html" width="800" height="520" title="plain_search"></iframe>
      </body></html>`;
    const servers = [];
    // What the pages asked for that is not there (a favicon).
    const missing = [];
    for (let i = 0; i < 2; i++) {
      const server = createServer((request, response) => {
        if (request.url === '/') {
          response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
          response.end(course.replace('PORT', servers[1].address().port));
        } else if (/^\/(plain|trace)_search\.html$/.test(request.url)) {
          response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
          response.end(readFileSync(join(pagesDir, request.url.slice(1))));
        } else {
          missing.push(request.url);
          response.writeHead(404);
          response.end();
        }
      });
      await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
      servers.push(server);
    }
    const page = await browser.newPage();
    try {
      await page.setViewport({ width: 1024, height: 700 });
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`http://127.0.0.1:${servers[0].address().port}/`);
      const frameOf = async (id) => (await page.$(`#${id}`)).contentFrame();
      const frames = { small: await frameOf('small'), below: await frameOf('below') };
      const countRow = (frame) =>
        frame.evaluate(`(${viewOf})(window.searchPage.terminal).rows.find((row) => row.startsWith(' Jumlah data :'))`);
      for (const frame of Object.values(frames)) {
        await frame.waitForFunction(() => window.searchPage?.terminal.buffer.active.getLine(0) !== undefined &&
          document.querySelector('.xterm-rows')?.textContent.includes('Jumlah data :'), { timeout: 15000 });
        assert.deepEqual(await frame.evaluate(() => document.activeElement.tagName), 'BODY', `${frame.url()}: no focus at load`);
      }
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BODY');
      // The course page's own keys stay its own. PageDown scrolls it
      // smoothly: back at the top only once that has ended, so that the
      // click below lands where it is aimed.
      await page.keyboard.press('PageDown');
      await page.waitForFunction(() => window.scrollY > 0, { timeout: 15000 });
      await page.evaluate(() => new Promise((ended) => {
        let last = -1;
        let still = 0;
        const frame = () => {
          still = window.scrollY === last ? still + 1 : 0;
          last = window.scrollY;
          if (still < 5) {
            requestAnimationFrame(frame);
          } else {
            window.scrollTo(0, 0);
            ended();
          }
        };
        requestAnimationFrame(frame);
      }));
      await page.waitForFunction(() => window.scrollY === 0, { timeout: 15000 });
      await page.keyboard.type('12');
      // A click into the small frame gives it the keys; its answer holds
      // only what was typed after. The frame is another origin's, whose
      // page takes the click in a process of its own: the keys follow once
      // it has the focus, as a user's would.
      await (await page.$('#small')).click();
      await frames.small.waitForFunction(() => document.hasFocus() && document.activeElement?.tagName === 'TEXTAREA',
        { timeout: 15000 });
      await page.keyboard.type('5');
      await page.keyboard.press('Enter');
      await frames.small.waitForFunction(() => document.querySelector('.xterm-rows').textContent.includes('Data yang akan dicari'),
        { timeout: 15000 });
      assert.equal(await countRow(frames.small), ' Jumlah data : 5');
      assert.equal(await countRow(frames.below), ' Jumlah data :');
      // In the small frame, too, all 80 columns and the result show.
      await page.keyboard.type('37');
      await page.keyboard.press('Enter');
      await frames.small.waitForFunction(`(${until.result.test})({ ...(${viewOf})(window.searchPage.terminal) })`, { timeout: 15000 });
      const shown = await frames.small.evaluate(layoutOnPage);
      assert.ok(shown.cols === 80 && shown.columns.left >= shown.shown.left && shown.columns.right <= shown.shown.right &&
        shown.row.top >= shown.shown.top && shown.row.bottom <= shown.shown.bottom, JSON.stringify(shown));
      assert.deepEqual(errors, []);
      // A page by itself, from a host: it asks for nothing that is not
      // there (a browser asks a host for /favicon.ico where a page names
      // no icon).
      await page.goto(`http://127.0.0.1:${servers[1].address().port}/plain_search.html`, { waitUntil: 'load' });
      await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent.includes('Jumlah data :'), { timeout: 15000 });
      assert.deepEqual(missing, [], 'nothing missing on the servers');
    } finally {
      await page.close();
      for (const server of servers) {
        server.closeAllConnections();
        server.close();
      }
    }
  });

  it(keyboardAloneTitle, () => keyboardAlone(browser));

  for (const program of programs) {
    for (const [where, viewport] of [['in a window', undefined], ['on a phone', layouts[0].viewport]]) {
      it(`${program} ${where}: no violation that axe-core finds, at each prompt, at the result and after the end`, () =>
        checkAxe(browser, program, viewport));
    }
  }

  it('trace_search for a screen reader: the screen\'s rows in the accessibility tree, new lines in a live region', async () => {
    const page = await PageRun.open(browser, 'trace_search');
    try {
      await page.waitFor(until.shows(countPrompt));
      await page.press([...'5', 'Enter']);
      await page.waitFor(until.shows(valuePrompt));
      // Read out soon after it shows.
      await page.page.waitForFunction(() => document.getElementById('announcements').textContent.includes('Data yang akan dicari'),
        { timeout: 15000 });
      await page.press([...'37', 'Enter']);
      const shown = await page.waitFor(until.result);
      // As a screen reader gets them: blanks run together. The tree may
      // follow the screen a moment later.
      const plain = (text) => text.replace(/\s+/g, ' ').trim();
      const wanted = shown.rows.map(plain).filter((text) => text !== '');
      const deadline = Date.now() + 15000;
      let names;
      let missing;
      do {
        names = [];
        const walk = (node) => {
          if (node.name) {
            names.push(`${node.role}: ${plain(node.name)}`);
          }
          (node.children ?? []).forEach(walk);
        };
        walk(await page.page.accessibility.snapshot());
        missing = wanted.filter((row) => !names.some((name) => name.endsWith(`: ${row}`)));
      } while (missing.length > 0 && Date.now() < deadline && (await new Promise((done) => setTimeout(done, 20, true))));
      assert.deepEqual(missing, [], 'rows missing from the accessibility tree');
      assert.ok(names.includes('textbox: Masukan terminal'), names.filter((name) => name.startsWith('textbox')).join(', '));
    } finally {
      await page.close();
    }
  });

  it('plain_search: Ctrl+V pastes an answer, as the same keys typed on the native program', async () => {
    const steps = [
      { prepare: (run) => copyToClipboard(run, '12'), keys: ['Ctrl+V'], until: until.answer(countPrompt, '12') },
      { keys: ['Enter'], until: until.shows(valuePrompt) },
      { prepare: (run) => copyToClipboard(run, '75'), keys: ['Ctrl+V', 'Enter'], until: until.result },
      { keys: ['Enter'], until: until.ended },
    ];
    const { page, native, pageRun } = await runBoth(browser, 'plain_search', steps);
    try {
      assertSameRun(page, native, 0);
      assert.deepEqual(page.typed, ['', '12', '\r', '75\r', '\r']);
    } finally {
      await pageRun.close();
    }
  });
});
