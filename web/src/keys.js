// Where the keys go: to the program during a run, except those that are
// the browser's; a click or a tap gives the terminal the keys.
//
// `session.running` tells whether a run has the keys.
export function routeKeys(terminal, session) {
  const textarea = terminal.textarea;

  // Text that comes with no key pressed (a word picked from a phone
  // keyboard's suggestions, dictation, an emoji): the terminal leaves it
  // aside in its screen-reader mode, where every key's own text comes by the
  // key.
  let keyDown = false;
  textarea.addEventListener('keydown', () => {
    keyDown = true;
  }, true);
  textarea.addEventListener('keyup', () => {
    keyDown = false;
  }, true);
  textarea.addEventListener('input', (event) => {
    if (session.running && event.inputType === 'insertText' && event.data && !event.isComposing && !keyDown) {
      terminal.input(event.data);
    }
  });

  // The keys that the line editor ignores go to the browser (F5 reloads),
  // and so do Shift+Tab, the way out of the terminal, and Ctrl+V, which
  // pastes; Tab stays the editor's. Between runs every key is the browser's.
  terminal.attachCustomKeyEventHandler((event) => {
    if (!session.running) {
      return false;
    }
    if (/^F\d+$/.test(event.key)) {
      return false;
    }
    if (event.key === 'Tab') {
      if (event.shiftKey) {
        return false;
      }
      // The terminal leaves Tab to the browser for a screen reader.
      if (event.type === 'keydown' && !event.ctrlKey && !event.altKey && !event.metaKey) {
        event.preventDefault();
        terminal.input('\t');
      }
      return false;
    }
    const pasteKey = event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey &&
      (event.code === 'KeyV' || event.key === 'v' || event.key === 'V');
    return !pasteKey;
  });

  // A click or a tap anywhere on the page gives the terminal the keys
  // during a run.
  document.addEventListener('click', (event) => {
    if (session.running && !event.target.closest('button')) {
      terminal.focus();
    }
  });
}
