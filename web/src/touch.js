// On a touch screen: the keys that its keyboard lacks, in a row below the
// terminal during a run, a swipe that scrolls, and, on a phone held
// upright, where 80 columns make the letters small, a line that says
// that turning it makes them larger.
const area = document.getElementById('terminal');
const extraKeys = document.getElementById('keys');
const turnHint = document.getElementById('turn');

// A touch screen: a phone or a tablet, whose keyboard lacks keys that
// the line editor uses.
export const touch = matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;

// A phone held upright: narrower than 80 columns of a readable font.
const upright = matchMedia('(orientation: portrait) and (max-width: 600px)');

// `session.running` tells whether a run has the keys. Gives
// during(running), which shows the key row during a run only.
export function touchControls(terminal, session) {
  if (touch) {
    const sayTurn = () => {
      turnHint.hidden = !upright.matches;
    };
    upright.addEventListener('change', sayTurn);
    sayTurn();
  }

  // The keys that a touch screen's keyboard lacks, as the terminal sends
  // them. A tap on one leaves the keyboard where it is.
  const keySequences = {
    Esc: () => '\x1b',
    Left: (app) => (app ? '\x1bOD' : '\x1b[D'),
    Right: (app) => (app ? '\x1bOC' : '\x1b[C'),
    Home: (app) => (app ? '\x1bOH' : '\x1b[H'),
    End: (app) => (app ? '\x1bOF' : '\x1b[F'),
  };
  if (touch) {
    document.body.classList.add('touch');
    for (const button of extraKeys.querySelectorAll('button')) {
      const keep = (event) => event.preventDefault();
      button.addEventListener('pointerdown', keep);
      button.addEventListener('mousedown', keep);
      button.addEventListener('click', () => {
        if (session.running) {
          terminal.input(keySequences[button.dataset.key](terminal.modes.applicationCursorKeysMode));
        }
      });
    }
  }

  // A vertical swipe scrolls: the area first where it is shorter than the
  // terminal, and the terminal's scroll-back.
  let swipe = null;
  area.addEventListener('touchstart', (event) => {
    swipe = event.touches.length === 1 ? { y: event.touches[0].clientY, rest: 0 } : null;
  }, { passive: true, capture: true });
  area.addEventListener('touchmove', (event) => {
    if (!swipe || event.touches.length !== 1) {
      swipe = null;
      return;
    }
    const y = event.touches[0].clientY;
    let dy = y - swipe.y + swipe.rest; // > 0: towards the earlier rows
    swipe.y = y;
    const rowHeight = terminal.element.querySelector('.xterm-screen').offsetHeight / terminal.rows;
    const buffer = terminal.buffer.active;
    const areaMove = (move) => {
      const before = area.scrollTop;
      area.scrollTop = before - move;
      return before - area.scrollTop;
    };
    const lineMove = (move) => {
      const lines = Math.trunc(move / rowHeight);
      const possible = lines > 0 ? Math.min(lines, buffer.viewportY) : Math.max(lines, buffer.viewportY - buffer.baseY);
      if (possible !== 0) {
        terminal.scrollLines(-possible);
      }
      return possible * rowHeight;
    };
    if (dy > 0) {
      dy -= areaMove(dy);
      dy -= lineMove(dy);
    } else {
      dy -= lineMove(dy);
      dy -= areaMove(dy);
    }
    swipe.rest = Math.abs(dy) < rowHeight ? dy : 0;
    event.preventDefault();
    event.stopPropagation();
  }, { passive: false, capture: true });
  area.addEventListener('touchend', () => {
    swipe = null;
  }, { capture: true });

  return (running) => {
    extraKeys.hidden = !(touch && running);
  };
}
