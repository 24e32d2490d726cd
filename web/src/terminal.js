// The page's terminal, as every page of ours makes it: black on light grey
// as the programs paint it, in the colours of the VGA text console they
// were made for, with that console's underline cursor.
import { Terminal } from '@xterm/xterm';

export const MIN_COLUMNS = 80;
export const MIN_ROWS = 25;
// The largest font; a narrower window gets a smaller one, so that 80
// columns always fit its width.
export const FONT_SIZE = 16;

// The page is Indonesian: so are the words that the terminal gives a
// screen reader.
Terminal.strings.promptLabel = 'Masukan terminal';
Terminal.strings.tooMuchOutput = 'Terlalu banyak keluaran untuk dibacakan; baca baris-baris layar satu per satu';

// In the terminal's numbering (SGR 31 is red, the console's colour 4).
const vga = {
  background: '#000000',
  foreground: '#aaaaaa',
  cursor: '#000000',
  black: '#000000',
  red: '#aa0000',
  green: '#00aa00',
  yellow: '#aa5500',
  blue: '#0000aa',
  magenta: '#aa00aa',
  cyan: '#00aaaa',
  white: '#aaaaaa',
  brightBlack: '#555555',
  brightRed: '#ff5555',
  brightGreen: '#55ff55',
  brightYellow: '#ffff55',
  brightBlue: '#5555ff',
  brightMagenta: '#ff55ff',
  brightCyan: '#55ffff',
  brightWhite: '#ffffff',
};

// The screen's rows are also kept for screen readers, and the new lines
// read out, unless `screenReader` is false (the benchmark's bare floor).
export const FONT_FAMILY = '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, "Courier New", monospace';

export function createTerminal(element, { screenReader = true, fontSize = FONT_SIZE } = {}) {
  const terminal = new Terminal({
    cols: MIN_COLUMNS,
    rows: MIN_ROWS,
    theme: vga,
    fontFamily: FONT_FAMILY,
    fontSize,
    cursorStyle: 'underline',
    cursorBlink: true,
    screenReaderMode: screenReader,
  });
  terminal.open(element);
  return terminal;
}
