// Names the function that holds each address of a run-time error on the
// web: an address there is a byte offset in the program's module, and the
// build keeps the module with its function names beside the page.
//
//   node web/resolve-address.mjs build/web/pages/plain_search.wasm 0x00001A2B ...
//
// prints, for each address, the function and the offset inside it, and
// the function it calls there.
import { readFileSync } from 'node:fs';
import { resolve as resolvePath } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readLeb128 } from './leb128.mjs';

function reader(bytes, at = 0) {
  return {
    get at() {
      return at;
    },
    byte: () => bytes[at++],
    u32() {
      const { value, next } = readLeb128(bytes, at);
      at = next;
      return value;
    },
    name(size) {
      const text = new TextDecoder().decode(bytes.subarray(at, at + size));
      at += size;
      return text;
    },
    skipTo(end) {
      at = end;
    },
  };
}

// The code's functions as [start, end, index] in module offsets, and the
// function names by index.
export function readModule(bytes) {
  return { bytes, ...readFunctions(bytes) };
}

function readFunctions(bytes) {
  const functions = [];
  const names = new Map();
  let imported = 0;
  const r = reader(bytes, 8);
  while (r.at < bytes.length) {
    const id = r.byte();
    const size = r.u32();
    const end = r.at + size;
    if (id === 2) {
      for (let count = r.u32(); count > 0; count--) {
        r.name(r.u32());
        r.name(r.u32());
        const kind = r.byte();
        if (kind === 0) {
          r.u32();
          imported++;
        } else if (kind === 3) {
          r.byte();
          r.byte();
        } else {
          if (kind === 1) {
            r.byte();
          }
          const flags = r.byte();
          r.u32();
          if (flags & 1) {
            r.u32();
          }
        }
      }
    } else if (id === 10) {
      for (let index = 0, count = r.u32(); index < count; index++) {
        const bodySize = r.u32();
        functions.push([r.at, r.at + bodySize, imported + index]);
        r.skipTo(r.at + bodySize);
      }
    } else if (id === 0 && r.name(r.u32()) === 'name') {
      while (r.at < end) {
        const kind = r.byte();
        const subsectionEnd = r.u32() + r.at;
        if (kind === 1) {
          for (let count = r.u32(); count > 0; count--) {
            const index = r.u32();
            names.set(index, r.name(r.u32()));
          }
        }
        r.skipTo(subsectionEnd);
      }
    }
    r.skipTo(end);
  }
  return { functions, names };
}

const functionName = (module, index) => module.names.get(index) ?? `function ${index}`;

// The function that holds the address, the offset in it, and, when the
// address is a call (as the addresses of the frames that called others
// are), the function called.
export function resolve(module, address) {
  const found = module.functions.find(([start, end]) => address >= start && address < end);
  if (!found) {
    return null;
  }
  const [start, , index] = found;
  const call = 0x10;
  const calls = module.bytes[address] === call ? functionName(module, reader(module.bytes, address + 1).u32()) : null;
  return { name: functionName(module, index), offset: address - start, calls };
}

if (process.argv[1] && resolvePath(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [modulePath, ...addresses] = process.argv.slice(2);
  if (!modulePath || addresses.length === 0) {
    console.error('usage: node resolve-address.mjs MODULE.wasm ADDRESS...');
    process.exit(2);
  }
  const module = readModule(readFileSync(modulePath));
  for (const text of addresses) {
    const found = resolve(module, parseInt(text, 16));
    const call = found?.calls ? `, the call of ${found.calls}` : '';
    console.log(found ? `${text}  ${found.name} + 0x${found.offset.toString(16)}${call}` : `${text}  not in the code`);
  }
}
