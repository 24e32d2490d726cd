// The terminal fitted to its area: a terminal of at least 80 x 25 (more
// when the window has room), its font made smaller where 80 columns would
// not fit the width, and the view following the cursor where the area is
// shorter than the terminal, or than what shows of it (a phone's
// keyboard covers the lower half of a phone held sideways).
import { FitAddon } from '@xterm/addon-fit';
import { FONT_FAMILY, FONT_SIZE, MIN_COLUMNS, MIN_ROWS } from './terminal.js';

const area = document.getElementById('terminal');

// The font: the largest (up to FONT_SIZE, in quarter pixels) with which
// `columns` fit the width (less the terminal's scroll bar), the cell's
// width following the font's size; found before the terminal is drawn
// with it, as each change of the font draws the terminal again.
export function fontFor(columns) {
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${FONT_SIZE}px ${FONT_FAMILY}`;
  const cell = context.measureText('W'.repeat(32)).width / 32;
  const width = parseFloat(getComputedStyle(area).width) - 14;
  return cell * columns <= width ? FONT_SIZE : Math.max(4, Math.floor(((FONT_SIZE * width) / (columns * cell)) * 4) / 4);
}

// Fits `terminal` to the area now (fitToWindow) and whenever the window
// changes, and keeps the cursor in view (followCursor).
export function fitting(terminal) {
  const fit = new FitAddon();
  terminal.loadAddon(fit);

  // Tells whether the font had to be smaller.
  function fitFont(columns) {
    let size = fontFor(columns);
    if (terminal.options.fontSize !== size) {
      terminal.options.fontSize = size;
    }
    while (size > 4 && (fit.proposeDimensions()?.cols ?? columns) < columns) {
      size -= 0.25;
      terminal.options.fontSize = size;
    }
    return size < FONT_SIZE;
  }

  // The size is fixed for a run, as a program reads it once at start: 80
  // columns in a window too narrow for more.
  function fitToWindow() {
    const narrow = fitFont(MIN_COLUMNS);
    const proposed = fit.proposeDimensions();
    const columns = narrow ? MIN_COLUMNS : Math.max(MIN_COLUMNS, proposed?.cols ?? 0);
    terminal.resize(columns, Math.max(MIN_ROWS, proposed?.rows ?? 0));
  }

  // A window that changes its width (a phone turned) keeps the terminal's
  // size and changes the font. After every change of the window, of the
  // part of it that shows (the visual viewport: a phone's keyboard, a
  // pinch) and of the area (the bar below it at the end of a run), the
  // view follows the cursor again.
  let lastWidth = area.clientWidth;
  window.addEventListener('resize', () => {
    if (area.clientWidth !== lastWidth) {
      lastWidth = area.clientWidth;
      fitFont(terminal.cols);
    }
    requestAnimationFrame(followCursor);
  });
  window.visualViewport?.addEventListener('resize', () => requestAnimationFrame(followCursor));
  window.visualViewport?.addEventListener('scroll', () => requestAnimationFrame(followCursor));
  new ResizeObserver(() => followCursor()).observe(area);

  // Where the area, or what shows of it, is shorter than the terminal, the
  // view follows the cursor, as a terminal window does, and never goes
  // past the terminal's last row.
  function followCursor() {
    const screen = terminal.element.querySelector('.xterm-screen');
    const rowHeight = screen.offsetHeight / terminal.rows;
    const box = area.getBoundingClientRect();
    const top = screen.getBoundingClientRect().top - box.top + area.scrollTop;
    const cursorTop = top + terminal.buffer.active.cursorY * rowHeight;
    // What shows of the area, from its top.
    let [shownTop, shownBottom] = [0, area.clientHeight];
    const shown = window.visualViewport;
    if (shown) {
      const [from, to] = [Math.max(0, shown.offsetTop - box.top), Math.min(area.clientHeight, shown.offsetTop + shown.height - box.top)];
      if (to - from >= rowHeight) {
        [shownTop, shownBottom] = [from, to];
      }
    }
    let scroll = area.scrollTop;
    if (cursorTop + rowHeight > scroll + shownBottom) {
      scroll = Math.ceil(cursorTop + rowHeight - shownBottom);
    }
    if (cursorTop < scroll + shownTop) {
      scroll = Math.floor(cursorTop - shownTop);
    }
    scroll = Math.max(0, Math.min(scroll, Math.ceil(top + screen.offsetHeight - area.clientHeight)));
    if (scroll !== area.scrollTop) {
      area.scrollTop = scroll;
    }
  }

  return { fitToWindow, followCursor };
}
