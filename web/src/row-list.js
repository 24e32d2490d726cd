// The terminal's list of the screen's rows, which a screen reader reads
// row by row, named, and brought up to date just after the screen has
// been drawn with the program's bytes (after the frame, so that a trace is
// drawn as fast as before): the terminal itself updates it at most once a
// second, so that the list showed the old answer for up to a second after
// a key.
export function rowList(terminal) {
  const list = terminal.element.querySelector('.xterm-accessibility-tree');
  list?.setAttribute('aria-label', 'Baris-baris layar terminal');

  let due = false;
  function bringUp() {
    due = false;
    const buffer = terminal.buffer.active;
    const rows = list.children;
    const size = String(buffer.length);
    for (let i = 0; i < rows.length && i < terminal.rows; i++) {
      const text = buffer.getLine(buffer.viewportY + i)?.translateToString(true) || '\u00a0';
      const row = rows[i];
      if (row.textContent !== text) {
        row.textContent = text;
      }
      const at = String(buffer.viewportY + i + 1);
      if (row.getAttribute('aria-posinset') !== at) {
        row.setAttribute('aria-posinset', at);
      }
      if (row.getAttribute('aria-setsize') !== size) {
        row.setAttribute('aria-setsize', size);
      }
    }
  }

  return {
    update() {
      if (list && !due) {
        due = true;
        requestAnimationFrame(() => setTimeout(bringUp));
      }
    },
  };
}
