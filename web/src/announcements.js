// What a screen reader announces of a run: each prompt as the program
// starts to read the answer, the rows just above where it waits for Enter
// (the result), and at the end the rows written last (a run-time error);
// each once, in the order of the screen. A trace's narration is not read
// out row by row as it comes (the rows are in the terminal's list, to be
// read when the student asks): only the block of rows that ends where the
// program waits. The end status is the status line's (role="status").
//
// The terminal's own live region, which reads out up to 20 new lines a
// burst and then only says that there is too much, is silenced.
const region = document.getElementById('announcements');

export function announcements(terminal) {
  const own = terminal.element.querySelector('.live-region');
  own?.setAttribute('aria-live', 'off');
  own?.setAttribute('aria-hidden', 'true');

  // The last line of the buffer (scroll-back included) read out or passed.
  let done = -1;

  const textOf = (y, end) => terminal.buffer.active.getLine(y)?.translateToString(true, 0, end).trim() ?? '';

  // Reads out the last block of non-blank rows from the line after `done`
  // to `last`, of which the last ends at column `end`.
  function announceUpTo(last, end) {
    const rows = [];
    for (let y = last; y > done; y--) {
      const text = textOf(y, y === last ? end : undefined);
      if (text !== '') {
        rows.unshift(text);
      } else if (rows.length > 0) {
        break;
      }
    }
    done = Math.max(done, last);
    if (rows.length > 0) {
      const said = document.createElement('p');
      for (const text of rows) {
        const row = document.createElement('span');
        row.textContent = text;
        said.append(row, ' ');
      }
      said.lastChild.remove();
      region.append(said);
    }
  }

  return {
    // A new run, on a terminal that has been reset.
    reset() {
      done = -1;
      region.replaceChildren();
    },
    // The program starts to read a line at the cursor: what stands before
    // it on its row is the prompt.
    lineStart() {
      const buffer = terminal.buffer.active;
      announceUpTo(buffer.baseY + buffer.cursorY, buffer.cursorX);
    },
    // The run has ended: the rows it wrote last, down to the last one
    // that is not blank.
    end() {
      const buffer = terminal.buffer.active;
      let last = buffer.length - 1;
      while (last > done && textOf(last) === '') {
        last--;
      }
      announceUpTo(last);
    },
  };
}
