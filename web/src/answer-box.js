// The terminal's input box, which a screen reader reads back and echoes
// as the student types, holds the answer that the program will read: the
// cells from where the program started to read the line to the end of
// the answer, and the caret where the cursor is; or nothing, between
// lines and where the answer's first cell is not known.
//
// The terminal writes the echo of a key at once, inside the key's event,
// and the browser then edits the box as a text field (the terminal leaves
// it that edit, in its screen-reader mode): so the box is set again after
// the edit (input) and after the key (keyup, which a caret move has).
// Not while the keyboard composes a word in the box (a phone's keyboard,
// an input method), nor before the terminal has read what a key without
// a code (229, a phone's keyboard) put there: it reads that from the box
// at its next turn.

// The characters that the programs show for the bytes 1-31 and 127, which
// the line editor keeps as they were typed (Tab among them).
const controlGlyphs = '\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C' +
  '\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC';
const typed = new Map([...controlGlyphs].map((glyph, i) => [glyph, String.fromCharCode(i + 1)]));
typed.set('\u2302', '\x7f');

export function answerBox(terminal) {
  const textarea = terminal.textarea;
  // The answer's first cell: its line in the buffer and its column.
  let start = null;
  let composing = false;
  let unread = false;
  textarea.addEventListener('compositionstart', () => {
    composing = true;
  });
  textarea.addEventListener('compositionend', () => {
    setTimeout(() => {
      composing = false;
      show();
    });
  });
  textarea.addEventListener('keydown', (event) => {
    if (event.keyCode === 229) {
      unread = true;
      setTimeout(() => {
        unread = false;
        show();
      });
    }
  });
  const again = (event) => {
    if (!event.isComposing) {
      show();
    }
  };
  textarea.addEventListener('input', again);
  textarea.addEventListener('keyup', again);

  function answer() {
    const buffer = terminal.buffer.active;
    const cursor = buffer.baseY + buffer.cursorY;
    // The rows below the answer are blank.
    let last = buffer.length - 1;
    while (last > cursor && buffer.getLine(last).translateToString(true) === '') {
      last--;
    }
    let text = '';
    for (let y = start.line; y <= last; y++) {
      text += buffer.getLine(y).translateToString(false, y === start.line ? start.col : 0);
    }
    const caret = Math.max(0, (cursor - start.line) * terminal.cols + buffer.cursorX - start.col);
    text = text.trimEnd().padEnd(caret, ' ');
    return { text: [...text].map((c) => typed.get(c) ?? c).join(''), caret };
  }

  function show() {
    if (composing || unread) {
      return;
    }
    const { text, caret } = start ? answer() : { text: '', caret: 0 };
    if (textarea.value !== text) {
      textarea.value = text;
    }
    if (textarea.selectionStart !== caret || textarea.selectionEnd !== caret) {
      textarea.setSelectionRange(caret, caret);
    }
  }

  return {
    // The program starts to read a line at the cursor (`sure`), or
    // somewhere before it.
    lineStart(sure) {
      const buffer = terminal.buffer.active;
      start = sure ? { line: buffer.baseY + buffer.cursorY, col: buffer.cursorX } : null;
      show();
    },
    // The screen shows the program's echo of the keys so far.
    shown: show,
    // The program has read the Enter of the line: until the next line,
    // the box holds nothing (and a trace written meanwhile is not read
    // back into it).
    lineEnd() {
      start = null;
    },
    // Between runs the box holds nothing.
    end() {
      start = null;
      show();
    },
  };
}
