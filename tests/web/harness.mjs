// What the browser tests share: the programs' pages driven key by key in a
// browser, the native programs driven by the same bytes in a
// pseudo-terminal, and both screens read back from the same terminal.
//
// The native screen comes from the native program's bytes replayed into
// @xterm/headless, the same terminal (the same version, the same buffer)
// as on the page: a difference between the two screens is then a
// difference in what the programs wrote, never one between two terminal
// emulators. The keys given to the native program are the bytes that
// xterm.js sent to the page's program for the same key presses.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');

// The packages that web/package.json pins (tools/install-deps.sh --web).
const fromWeb = async (name) => import(pathToFileURL(createRequire(join(root, 'web/package.json')).resolve(name)).href);
const { Terminal } = (await fromWeb('@xterm/headless')).default;
const puppeteer = (await fromWeb('puppeteer-core')).default;
const patience = 15000;

export const pagesDir = process.env.WEB_PAGES_DIR ?? join(root, 'build/web/pages');
export const nativeDir = process.env.NATIVE_BUILD_DIR ?? join(root, 'build/dev');
export const pagePath = (program) => join(pagesDir, `${program}.html`);
export const modulePath = (program) => join(pagesDir, `${program}.wasm`);
const nativePath = (program) => join(nativeDir, program, program);
// What the native program asks its terminal at start, before its first
// screen; the page's terminal is never asked (there is nothing to find out).
export const askedAtStart = '\x1b[>c\x1b]12;?\x07\x1b[c';

// Launches Debian's Chromium or Firefox ESR, each with a fresh profile.
export async function launch(browser = 'chromium') {
  const profile = mkdtempSync(join(tmpdir(), `search-pages-${browser}-`));
  let launched;
  if (browser === 'firefox') {
    launched = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
      headless: true,
      userDataDir: profile,
    });
  } else {
    // puppeteer adds --headless itself.
    const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'];
    if (process.getuid?.() === 0) {
      args.push('--no-sandbox');
    }
    launched = await puppeteer.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      userDataDir: profile,
      args,
    });
  }
  const close = launched.close.bind(launched);
  launched.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return launched;
}

// Runs in the page and in node alike: everything the terminal holds, cell
// by cell (text, width, colours, attributes), with the cursor.
export function screenOf(terminal) {
  const buffer = terminal.buffer.active;
  const cell = buffer.getNullCell();
  const lines = [];
  for (let y = 0; y < buffer.length; y++) {
    const line = buffer.getLine(y);
    const cells = [];
    for (let x = 0; x < terminal.cols; x++) {
      line.getCell(x, cell);
      const flags = [cell.isBold(), cell.isDim(), cell.isItalic(), cell.isUnderline(), cell.isBlink(),
        cell.isInverse(), cell.isInvisible(), cell.isStrikethrough()].map(Number).join('');
      cells.push(`${cell.getChars() || ' '}|${cell.getWidth()}|fg ${cell.getFgColorMode()}:${cell.getFgColor()}` +
        `|bg ${cell.getBgColorMode()}:${cell.getBgColor()}|${flags}`);
    }
    lines.push({ text: line.translateToString(true), cells });
  }
  return {
    cols: terminal.cols,
    rows: terminal.rows,
    baseY: buffer.baseY,
    cursor: { col: buffer.cursorX + 1, row: buffer.cursorY + 1 },
    lines,
  };
}

// Runs in the page and in node alike: the rows on screen and the cursor.
export function viewOf(terminal) {
  const buffer = terminal.buffer.active;
  const rows = [];
  for (let y = 0; y < terminal.rows; y++) {
    rows.push(buffer.getLine(buffer.baseY + y).translateToString(true).trimEnd());
  }
  return { rows, cursor: { col: buffer.cursorX + 1, row: buffer.cursorY + 1 } };
}

// What a step waits for, as a test of a view ({rows, cursor, ended}).
export const until = {
  shows: (text) => ({ what: `"${text}" on screen`, test: (v) => v.rows.some((row) => row.includes(text.trimEnd())) }),
  // The row of the prompt holds this answer, with the cursor just after it.
  answer: (prompt, answer) => ({
    what: `the answer "${answer}" after "${prompt}"`,
    test: (v) =>
      v.rows[v.cursor.row - 1] === `${prompt}${answer}`.trimEnd() && v.cursor.col === prompt.length + answer.length + 1,
  }),
  // The cursor in this column of the prompt's row.
  cursorAt: (prompt, col) => ({
    what: `the cursor in column ${col} after "${prompt}"`,
    test: (v) => v.rows[v.cursor.row - 1].startsWith(prompt.trimEnd()) && v.cursor.col === col,
  }),
  // The result stands complete above the cursor: the program waits for Enter.
  result: {
    what: 'the result',
    test: (v) => v.cursor.col === 1 && v.cursor.row > 1 && v.rows[v.cursor.row - 2].startsWith('    :: Data'),
  },
  ended: { what: 'the end of the run', test: (v) => v.ended },
};

async function poll(view, condition) {
  const deadline = Date.now() + patience;
  for (;;) {
    const v = await view();
    if (condition.test(v)) {
      return v;
    }
    if (Date.now() > deadline || v.ended) {
      throw new Error(`waited in vain for ${condition.what}${v.ended ? ', but the run ended' : ''}; the screen:\n${v.rows.join('\n')}\n(cursor ${v.cursor.col},${v.cursor.row})`);
    }
    await new Promise((done) => setTimeout(done, 10));
  }
}

// The keys of a step: characters, or the names of keys.
const namedKeys = {
  Enter: 'Enter',
  Left: 'ArrowLeft',
  Right: 'ArrowRight',
  Home: 'Home',
  End: 'End',
  Backspace: 'Backspace',
  Esc: 'Escape',
  Tab: 'Tab',
  F5: 'F5',
};

// Installed before the page's own scripts: everything that a screen reader
// is given to announce, in the order it comes (window.announced), each
// entry the text added to a live region, its blanks run together: an
// element or text put into a region (aria-live other than "off", or the
// roles whose regions are live), or a text changed there.
export function logAnnouncements() {
  window.announced = [];
  const live = '[aria-live]:not([aria-live="off"]), [role="log"], [role="status"], [role="alert"]';
  const heard = (node) => {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    const region = element?.closest(live);
    return region && !region.closest('[aria-hidden="true"]') && region.getAttribute('aria-live') !== 'off';
  };
  const say = (text) => {
    const plain = text.replace(/\s+/g, ' ').trim();
    if (plain !== '') {
      window.announced.push(plain);
    }
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'characterData') {
        if (heard(record.target)) {
          say(record.target.data);
        }
      } else if (heard(record.target)) {
        record.addedNodes.forEach((node) => say(node.textContent));
      }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

export class PageRun {
  // `options.announcements`: log what a screen reader is given to announce.
  static async open(browser, program, viewport = { width: 640, height: 400 }, options = {}) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const run = new PageRun(page, program);
    page.on('pageerror', (error) => run.errors.push(error.message));
    if (options.announcements) {
      await page.evaluateOnNewDocument(logAnnouncements);
    }
    if (options.beforeLoad) {
      await page.evaluateOnNewDocument(options.beforeLoad);
    }
    const started = Date.now();
    await page.goto(pathToFileURL(pagePath(program)).href);
    run.loadMs = Date.now() - started;
    await page.waitForFunction(() => window.searchPage !== undefined, { timeout: patience });
    await run.recordKeys();
    return run;
  }

  constructor(page, program) {
    this.page = page;
    this.program = program;
    this.errors = [];
  }

  // Every byte that the page's terminal sends its program, from now on.
  async recordKeys() {
    await this.page.evaluate(() => {
      window.typedKeys = [];
      window.searchPage.terminal.onData((data) => window.typedKeys.push(data));
    });
  }

  async press(keys) {
    const keyboard = this.page.keyboard;
    for (const key of keys) {
      if (key.startsWith('Ctrl+')) {
        await keyboard.down('Control');
        await keyboard.press(`Key${key.slice(5)}`);
        await keyboard.up('Control');
      } else if (key.startsWith('Shift+')) {
        await keyboard.down('Shift');
        await keyboard.press(namedKeys[key.slice(6)]);
        await keyboard.up('Shift');
      } else if (key.startsWith('text:')) {
        // Text that comes with no key (a phone keyboard's suggestion).
        await keyboard.sendCharacter(key.slice(5));
      } else if (key.startsWith('tap:')) {
        // A key of the page's own row, tapped on a touch screen.
        await this.page.tap(`#keys [data-key="${key.slice(4)}"]`);
      } else if (namedKeys[key]) {
        await keyboard.press(namedKeys[key]);
      } else {
        await keyboard.type(key);
      }
    }
  }

  // The bytes sent for the keys pressed since the last call.
  async typed() {
    return this.page.evaluate(() => window.typedKeys.splice(0).join(''));
  }

  view() {
    return this.page.evaluate(
      `(async () => {
        const page = window.searchPage;
        await new Promise((done) => page.terminal.write('', done));
        return { ...(${viewOf})(page.terminal), ended: page.ended };
      })()`,
    );
  }

  waitFor(condition) {
    return poll(() => this.view(), condition);
  }

  screen() {
    return this.page.evaluate(`(${screenOf})(window.searchPage.terminal)`);
  }

  async ending() {
    return this.page.evaluate(() => {
      const { status, interrupted, bytes } = window.searchPage;
      return { status, interrupted, bytes, message: document.getElementById('status').textContent };
    });
  }

  async size() {
    return this.page.evaluate(() => ({ cols: window.searchPage.terminal.cols, rows: window.searchPage.terminal.rows }));
  }

  close() {
    return this.page.close();
  }
}

export class NativeRun {
  constructor(program, { cols, rows }) {
    this.terminal = new Terminal({ cols, rows, allowProposedApi: true });
    this.chunks = [];
    this.status = undefined;
    this.child = spawn(process.env.PYTHON ?? 'python3', [join(here, 'pty_relay.py'), String(cols), String(rows), nativePath(program)], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.child.stdout.on('data', (chunk) => {
      this.chunks.push(chunk);
      this.terminal.write(chunk);
    });
    this.exited = new Promise((done) =>
      this.child.on('close', (code) => {
        this.status = code;
        done(code);
      }),
    );
  }

  type(bytes) {
    this.child.stdin.write(bytes);
  }

  async flushed() {
    await new Promise((done) => this.terminal.write('', done));
  }

  async view() {
    await this.flushed();
    return { ...viewOf(this.terminal), ended: this.status !== undefined };
  }

  waitFor(condition) {
    return poll(() => this.view(), condition);
  }

  async screen() {
    await this.flushed();
    return screenOf(this.terminal);
  }

  get bytes() {
    return Buffer.concat(this.chunks);
  }

  get length() {
    return this.chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  }

  kill() {
    this.child.kill('SIGKILL');
    this.terminal.dispose();
  }
}

// Every dialogue starts when the count prompt shows.
const withStart = (steps) => [{ keys: [], until: until.shows(' Jumlah data : ') }, ...steps];

// Types a dialogue on the page, step by step, each step's keys followed by
// what it waits for (and, where a step has them, what comes before its
// keys, `prepare`, and the checks of the page after its wait, `check`).
// Returns how the run ended on the page, and the bytes that the page's
// terminal sent for each step's keys.
export async function typeOnPage(page, steps) {
  const typed = [];
  const written = [];
  for (const step of withStart(steps)) {
    await step.prepare?.(page);
    await page.press(step.keys);
    await page.waitFor(step.until);
    await step.check?.(page);
    typed.push(await page.typed());
    written.push(await page.page.evaluate(() => window.searchPage.bytes.length));
  }
  const size = await page.size();
  return { ...(await page.ending()), screen: await page.screen(), size, errors: page.errors, typed, written };
}

// Gives the native program, in a terminal of the page's size, the bytes
// that the page's program got, with the same waits. A step's wait may
// already hold before its keys have been read (an empty answer after Esc,
// when it was empty before): so each step also waits until the program has
// written as many bytes as the page's program had by then, besides what it
// asked at start. (Fenced short by those, the next keys could come within
// the Esc's pause and make it part of a sequence.)
export async function replayNative(program, steps, onPage) {
  const native = new NativeRun(program, onPage.size);
  try {
    for (const [i, step] of withStart(steps).entries()) {
      native.type(onPage.typed[i]);
      const bytes = askedAtStart.length + onPage.written[i];
      await native.waitFor({
        what: `${step.until.what}, after ${bytes} bytes`,
        test: (v) => native.length >= bytes && step.until.test(v),
      });
    }
    await native.exited;
    return { status: native.status, bytes: native.bytes, screen: await native.screen() };
  } finally {
    native.kill();
  }
}

// The dialogue on a new page, then on the native program.
export async function runBoth(browser, program, steps, viewport, options = {}) {
  const page = await PageRun.open(browser, program, viewport, options);
  try {
    const onPage = await typeOnPage(page, steps);
    return { page: onPage, native: await replayNative(program, steps, onPage), pageRun: page };
  } catch (error) {
    await page.close();
    throw error;
  }
}
