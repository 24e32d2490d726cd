// Makes a program's page: one HTML file that carries everything it needs
// (the module in base64, the terminal's script and style, the page's own),
// so that it works opened from disk (browsers do not fetch a module from
// file://), offline, and from any static host.
//
//   node web/build-page.mjs NAME MODULE.wasm PAGE.html
//
// MODULE.wasm keeps its name section, for resolving the addresses that a
// run-time error reports; the page's copy goes without it. The name
// section follows the code, so the code's byte offsets are the same in both.
import { build } from 'esbuild';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readLeb128 } from './leb128.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// The module without its name section, which must come after the code.
export function withoutNames(bytes) {
  const kept = [bytes.subarray(0, 8)];
  let codeSeen = false;
  for (let at = 8; at < bytes.length; ) {
    const id = bytes[at];
    const size = readLeb128(bytes, at + 1);
    const end = size.next + size.value;
    let drop = false;
    if (id === 0) {
      const nameLength = readLeb128(bytes, size.next);
      const sectionName = new TextDecoder().decode(bytes.subarray(nameLength.next, nameLength.next + nameLength.value));
      drop = sectionName === 'name';
      if (drop && !codeSeen) {
        throw new Error('the name section comes before the code');
      }
    }
    codeSeen ||= id === 10;
    if (!drop) {
      kept.push(bytes.subarray(at, end));
    }
    at = end;
  }
  return Buffer.concat(kept);
}

// The page, with the script bundled from `entry` (by default the page of a
// program), and `data` (by default nothing) where the module goes.
export async function buildPage({ name, data = Buffer.alloc(0), entry = join(here, 'src/page.js') }) {
  // The bundle goes inside a <script> element, which a "</script" in a
  // string would end; "<\/script" means the same in JavaScript.
  const script = (
    await build({
      entryPoints: [entry],
      bundle: true,
      minify: true,
      format: 'iife',
      target: ['chrome100', 'firefox115', 'safari15'],
      legalComments: 'none',
      write: false,
    })
  ).outputFiles[0].text.replaceAll('</script', '<\\/script');

  const modules = join(here, 'node_modules');
  // The licences of the code the page carries.
  const licenses = ['@xterm/xterm/LICENSE', '@xterm/addon-fit/LICENSE', '@bjorn3/browser_wasi_shim/LICENSE-MIT']
    .map((file) => `${file.replace(/\/LICENSE.*/, '')}:\n\n${readFileSync(join(modules, file), 'utf8').trim()}`)
    .join('\n\n')
    .replaceAll('-->', '- ->');

  const parts = {
    '@PROGRAM@': name,
    '@TERMINAL_CSS@': readFileSync(join(modules, '@xterm/xterm/css/xterm.css'), 'utf8'),
    '@PAGE_CSS@': readFileSync(join(here, 'src/page.css'), 'utf8'),
    '@MODULE@': data.toString('base64'),
    '@SCRIPT@': script,
    '@LICENSES@': `This page carries code of these packages, under these licences:\n\n${licenses}`,
  };
  return readFileSync(join(here, 'page.html'), 'utf8').replace(/@[A-Z_]+@/g, (placeholder) => parts[placeholder]);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [name, modulePath, pagePath] = process.argv.slice(2);
  if (!pagePath) {
    console.error('usage: node build-page.mjs NAME MODULE.wasm PAGE.html');
    process.exit(2);
  }
  writeFileSync(pagePath, await buildPage({ name, data: withoutNames(readFileSync(modulePath)) }));
}
