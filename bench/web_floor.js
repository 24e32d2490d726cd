// The floor of the web benchmark (web_bench.mjs): the page's terminal
// alone, given the bytes that a program wrote, with no program behind it.
// Its data: {cols, rows, screenReader, fontSize, chunks}, each chunk of bytes in
// base64: the first is written at once, the others when
// window.floor.write(i) is called.
import { createTerminal } from '../web/src/terminal.js';

const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const data = JSON.parse(new TextDecoder().decode(fromBase64(document.getElementById('program-module').textContent.trim())));
const terminal = createTerminal(document.getElementById('terminal'), { screenReader: data.screenReader, fontSize: data.fontSize });
terminal.resize(data.cols, data.rows);
terminal.focus();
terminal.write(fromBase64(data.chunks[0]));
window.floor = { write: (i) => terminal.write(fromBase64(data.chunks[i])) };
