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
import { after, before, describe, it } from 'node:test';
import { PageRun, launch, modulePath, replayNative, runBoth, typeOnPage, until } from './harness.mjs';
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
  // What a program asks a terminal at start, before its first screen: the
  // page's terminal is never asked (nothing there to find out).
  const asked = '\x1b[>c\x1b]12;?\x07\x1b[c';
  const nativeBytes = masked(native.bytes.toString('latin1'));
  assert.ok(nativeBytes.startsWith(asked), 'the native program asks the terminal first');
  const nativeScreenBytes = nativeBytes.slice(asked.length);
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

async function checkDialogue(browser, program, dialogue, viewport) {
  const { page, native, pageRun } = await runBoth(browser, program, dialogue.steps, viewport);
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

    it(`${program}: takes the keys at once, black on light grey`, async () => {
      const page = await PageRun.open(browser, program);
      try {
        await page.waitFor(until.shows(countPrompt));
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
});

// Firefox ESR, driven through WebDriver BiDi.
describe('the web pages in Firefox ESR', () => {
  let browser;
  before(async () => {
    browser = await launch('firefox');
  });
  after(async () => {
    await browser?.close();
  });

  for (const [program, dialogue] of [
    ['trace_search', dialogues.find((d) => d.name.startsWith('answers edited'))],
    ['plain_search', dialogues.find((d) => d.addresses)],
  ]) {
    it(`${program}: ${dialogue.name}, as the native program`, async () => {
      await checkDialogue(browser, program, dialogue);
    });
  }
});
