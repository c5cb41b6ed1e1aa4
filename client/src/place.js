// @ts-check
// The user's place when a page draws itself again: where it was scrolled, which field had the
// focus, and what was typed there while the new drawing was on its way.

/** Fields typed into since they were drawn. @type {WeakSet<EventTarget>} */
const typed = new WeakSet();

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';

/** Notes typing in `root`, so a redraw can carry over text that was not saved yet. @param {HTMLElement} root */
export function noteTyping(root) {
  root.addEventListener('input', (e) => { if (e.target) typed.add(e.target); }, true);
}

/** What names a control across two drawings: its kind and its label, address or text. @param {Element} node */
function signature(node) {
  const name =
    node.id ||
    node.getAttribute('aria-label') ||
    node.getAttribute('name') ||
    node.getAttribute('href') ||
    (node.tagName === 'BUTTON' ? (node.textContent || '').trim().slice(0, 80) : '');
  return `${node.tagName}|${name}`;
}

/** The controls of `root` with `node`'s signature, and where `node` is among them. @param {ParentNode} root @param {string} sig */
const twins = (root, sig) => [...root.querySelectorAll(FOCUSABLE)].filter((n) => signature(n) === sig);

/**
 * Notes the place in `root` (a scrolling area) before its content is replaced; the function it
 * returns puts the scroll position back and gives the focus to the same control in the new content.
 * @param {HTMLElement} root
 * @returns {() => void}
 */
export function takePlace(root) {
  const top = root.scrollTop;
  const active = /** @type {any} */ (document.activeElement);
  if (!active || active === root || !root.contains(active)) return () => { root.scrollTop = top; };
  const sig = signature(active);
  const nth = twins(root, sig).indexOf(active);
  const editable = /^(INPUT|TEXTAREA)$/.test(active.tagName);
  const text = editable && typed.has(active) ? active.value : null;
  let range = null;
  try {
    if (editable) range = [active.selectionStart, active.selectionEnd];
  } catch {
    // Number and date fields have no text selection.
  }
  return () => {
    root.scrollTop = top;
    const twin = /** @type {any} */ (twins(root, sig)[nth]);
    if (!twin) return;
    if (text != null && twin.value !== text) {
      twin.value = text;
      typed.add(twin);
    }
    twin.focus({ preventScroll: true });
    // The caret or selection as it was, so typing goes on where it would have.
    try {
      if (range && range[0] != null && twin.value.length >= range[1]) twin.setSelectionRange(range[0], range[1]);
    } catch {
      // Not a text field.
    }
  };
}

