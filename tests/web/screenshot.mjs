// Takes the README's picture of a web page, doc/web_page.png, from a real
// run: trace_search's page opened from disk in headless Chromium, 12 and
// 75 typed, and Enter at the end, so that the page shows how the run ended.
//
//   node tests/web/screenshot.mjs [OUT.png]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PageRun, launch, typeOnPage, until } from './harness.mjs';

const out = process.argv[2] ?? join(resolve(dirname(fileURLToPath(import.meta.url)), '../..'), 'doc/web_page.png');
const browser = await launch('chromium');
try {
  const page = await PageRun.open(browser, 'trace_search', { width: 790, height: 520 });
  const ending = await typeOnPage(page, [
    { keys: ['1', '2', 'Enter'], until: until.shows(' Data yang akan dicari : ') },
    { keys: ['7', '5', 'Enter'], until: until.result },
    { keys: ['Enter'], until: until.ended },
  ]);
  if (ending.status !== 0) {
    throw new Error(`trace_search ended with ${ending.status}`);
  }
  await page.page.screenshot({ path: out });
  console.log(`wrote ${out}: a terminal of ${ending.size.cols} x ${ending.size.rows}`);
} finally {
  await browser.close();
}
