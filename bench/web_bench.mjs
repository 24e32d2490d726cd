// The web pages' benchmark: how long a page takes from its load to the
// first prompt, and a full trace from the Enter of the answer to the
// result, against the floor: the page's terminal alone (the same xterm.js,
// options and style), given the same bytes with no program behind it; and
// against xterm.js alone with its screen-reader mode off, as it comes. At
// full speed and with the CPU slowed six times (Chromium's CPU throttling,
// as on a low-cost Chromebook). Prints the figures and the ratios; asserts
// nothing about time.
//
//   node bench/web_bench.mjs          (BENCH_RUNS=N for N runs of each, 15 by default;
//                                      BENCH_SLOWDOWNS=1 for full speed alone, 1,6 by default;
//                                      BENCH_ALSO=DIR,... for the pages of other builds too, in
//                                      the same turns: an older commit's build/web/pages)
//
// Needs the web build (build/web/pages) and tools/install-deps.sh --web.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch, pagePath, pagesDir, modulePath } from '../tests/web/harness.mjs';
import { buildPage, withoutNames } from '../web/build-page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const runs = Number(process.env.BENCH_RUNS ?? 15);
const viewport = { width: 640, height: 400 }; // a terminal of 80 x 25
const longestTrace = { count: '12', value: '13' }; // not found: every item compared
const notFound = 'Data tidak ditemukan.';

// Installed before the page's own scripts: resolves with performance.now()
// (milliseconds since the navigation started) once the terminal's rows in
// the page show the text.
function watchers() {
  window.shown = (text) =>
    new Promise((resolve) => {
      const check = () => {
        const rows = document.querySelector('.xterm-rows');
        if (rows && rows.textContent.includes(text)) {
          observer.disconnect();
          resolve(performance.now());
        }
      };
      const observer = new MutationObserver(check);
      observer.observe(document, { subtree: true, childList: true, characterData: true });
      check();
    });
  window.firstPrompt = window.shown('Jumlah data :');
}

// The folders of pages measured: this build's, then any others'.
const also = (process.env.BENCH_ALSO ?? '').split(',').filter(Boolean);
const folders = [pagesDir, ...also];
const label = (program, folder) => (folder === pagesDir ? program : `${program} (${relative(process.cwd(), folder) || '.'})`);

// How many times slower the CPU is made; 1 is full speed.
const slowdowns = (process.env.BENCH_SLOWDOWNS ?? '1,6').split(',').map(Number);
let slowdown = 1;

async function open(browser, url) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.emulateCPUThrottling(slowdown === 1 ? null : slowdown);
  await page.evaluateOnNewDocument(watchers);
  await page.goto(url);
  return page;
}

// One run of a program's page: load to the first prompt; for trace_search
// also the longest trace. Gives the bytes behind each, for the floor.
async function programRun(browser, program, folder = pagesDir) {
  const page = await open(browser, pathToFileURL(join(folder, `${program}.html`)).href);
  const toPrompt = await page.evaluate(() => window.firstPrompt);
  const atPrompt = await page.evaluate(() => window.searchPage.bytes.length);
  const result = { toPrompt };
  if (program === 'trace_search') {
    await page.keyboard.type(longestTrace.count);
    await page.keyboard.press('Enter');
    await page.evaluate(() => window.shown('Data yang akan dicari :'));
    await page.keyboard.type(longestTrace.value);
    await page.evaluate((value) => window.shown(`dicari : ${value}`), longestTrace.value);
    await page.evaluate((text) => {
      window.result = window.shown(text);
      window.enterAt = new Promise((resolve) =>
        document.addEventListener('keydown', (event) => event.key === 'Enter' && resolve(performance.now()), {
          capture: true,
          once: true,
        }),
      );
      window.before = window.searchPage.bytes.length;
    }, notFound);
    await page.keyboard.press('Enter');
    result.trace = await page.evaluate(async () => (await window.result) - (await window.enterAt));
    const bytes = await page.evaluate(() => window.searchPage.bytes);
    const before = await page.evaluate(() => window.before);
    result.chunks = [bytes.slice(0, atPrompt), bytes.slice(atPrompt, before), bytes.slice(before)];
    result.fontSize = await page.evaluate(() => window.searchPage.terminal.options.fontSize);
  }
  await page.close();
  return result;
}

async function floorRun(browser, url) {
  const page = await open(browser, url);
  const toPrompt = await page.evaluate(() => window.firstPrompt);
  const trace = await page.evaluate(async (text, value) => {
    window.floor.write(1);
    await window.shown(`dicari : ${value}`);
    const shown = window.shown(text);
    const start = performance.now();
    window.floor.write(2);
    return (await shown) - start;
  }, notFound, longestTrace.value);
  await page.close();
  return { toPrompt, trace };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${median(values).toFixed(1).padStart(7)} ms  [${sorted[0].toFixed(1)} - ${sorted[sorted.length - 1].toFixed(1)}]`;
}

const ratio = (values, floorValues) => `${(median(values) / median(floorValues)).toFixed(2)}x`;

const browser = await launch('chromium');
const scratch = mkdtempSync(join(tmpdir(), 'web-bench-'));
try {
  // The floor pages get the bytes of a first run of trace_search, and its
  // font size: its opening up to the first prompt, the rest up to the
  // answer's Enter, and the trace.
  const { chunks, fontSize } = await programRun(browser, 'trace_search');
  const floorUrls = {};
  const floorSizes = {};
  for (const [kind, screenReader] of [['floor', true], ['bare', false]]) {
    const data = {
      cols: 80,
      rows: 25,
      screenReader,
      fontSize,
      chunks: chunks.map((bytes) => Buffer.from(bytes).toString('base64')),
    };
    const floorFile = join(scratch, `${kind}.html`);
    const floorPage = await buildPage({ name: 'floor', data: Buffer.from(JSON.stringify(data)), entry: join(here, 'web_floor.js') });
    writeFileSync(floorFile, floorPage);
    floorUrls[kind] = pathToFileURL(floorFile).href;
    floorSizes[kind] = statSync(floorFile).size;
  }

  console.log(`web pages in headless Chromium, ${runs} runs each: median [min - max], and the ratio to each floor`);
  for (const program of ['plain_search', 'trace_search']) {
    const html = statSync(pagePath(program)).size;
    const module = withoutNames(readFileSync(modulePath(program))).length;
    console.log(`  ${program}.html: ${html} bytes, of which the module ${module} bytes (${Math.ceil(module / 3) * 4} in base64)`);
  }
  for (const folder of also) {
    console.log(`  also the pages in ${folder}`);
  }
  console.log(`  floor page (xterm.js alone): ${floorSizes.floor} bytes`);
  const floorNames = { floor: 'terminal alone (floor)', bare: 'xterm.js, no screen reader' };
  for (slowdown of slowdowns) {
    // In turns, so that none gets a warmer browser than the others.
    const measured = {};
    for (const folder of folders) {
      for (const program of ['plain_search', 'trace_search']) {
        measured[label(program, folder)] = { program, folder, runs: [] };
      }
    }
    const floors = { floor: [], bare: [] };
    for (let i = 0; i < runs; i++) {
      for (const { program, folder, runs: done } of Object.values(measured)) {
        done.push(await programRun(browser, program, folder));
      }
      for (const kind of Object.keys(floors)) {
        floors[kind].push(await floorRun(browser, floorUrls[kind]));
      }
    }
    console.log(slowdown === 1 ? 'at full speed:' : `with the CPU slowed ${slowdown} times (DevTools CPU throttling):`);
    console.log('  page load to the first prompt shown (ratios: to the floor, to xterm.js with no screen reader):');
    const width = Math.max(28, ...Object.keys(measured).map((name) => name.length + 2));
    for (const [name, { runs: done }] of Object.entries(measured)) {
      const values = done.map((r) => r.toPrompt);
      console.log(`    ${name.padEnd(width)}${summary(values)}  ${Object.keys(floors).map((kind) => ratio(values, floors[kind].map((r) => r.toPrompt))).join('  ')}`);
    }
    for (const kind of Object.keys(floors)) {
      console.log(`    ${floorNames[kind].padEnd(width)}${summary(floors[kind].map((r) => r.toPrompt))}`);
    }
    console.log(
      `  the longest trace (${longestTrace.count} items, ${longestTrace.value} not found, ${chunks[2].length} bytes), Enter to the result shown (ratios likewise):`,
    );
    for (const [name, { program, runs: done }] of Object.entries(measured)) {
      if (program === 'trace_search') {
        const traces = done.map((r) => r.trace);
        console.log(`    ${name.padEnd(width)}${summary(traces)}  ${Object.keys(floors).map((kind) => ratio(traces, floors[kind].map((r) => r.trace))).join('  ')}`);
      }
    }
    for (const kind of Object.keys(floors)) {
      console.log(`    ${floorNames[kind].padEnd(width)}${summary(floors[kind].map((r) => r.trace))}`);
    }
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
