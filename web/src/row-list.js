// The terminal's list of the screen's rows, which a screen reader reads
// row by row, named, and brought up to date as soon as the screen shows
// the program's bytes: the terminal itself updates it at most once a
// second, so that the list showed the old answer for up to a second
// after a key.
export function rowList(terminal) {
  const list = terminal.element.querySelector('.xterm-accessibility-tree');
  list?.setAttribute('aria-label', 'Baris-baris layar terminal');

  return {
    update() {
      if (!list) {
        return;
      }
      const buffer = terminal.buffer.active;
      const rows = list.children;
      const size = String(buffer.length);
      for (let i = 0; i < rows.length && i < terminal.rows; i++) {
        const text = buffer.getLine(buffer.viewportY + i)?.translateToString(true) || '\u00a0';
        const row = rows[i];
        if (row.textContent !== text) {
          row.textContent = text;
        }
        row.setAttribute('aria-posinset', String(buffer.viewportY + i + 1));
        row.setAttribute('aria-setsize', size);
      }
    },
  };
}
