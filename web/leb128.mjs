// An unsigned LEB128 number, as a WebAssembly module writes sizes and
// indices: its value and where the next field starts.
export function readLeb128(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
    if ((byte & 0x80) === 0) {
      return { value, next: at };
    }
  }
}
