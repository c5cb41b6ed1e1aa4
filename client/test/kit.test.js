import { describe, test, expect, beforeEach, afterEach, vi } from 'vitest';
import { el, clear, icon, iconBtn, toast, dialog, confirmBox, promptBox, focusSoon, menu, closeMenu, initials, when, field, pageHead, errorLine } from '../src/kit.js';
import { iconPaths } from '../src/icons.js';

beforeEach(() => document.body.replaceChildren());
afterEach(() => { vi.useRealTimers(); vi.restoreAllMocks(); closeMenu(); });

describe('el and clear', () => {
  test('true gives an empty attribute, false and null leave it out', () => {
    expect(el('input', { disabled: false }).hasAttribute('disabled')).toBe(false);
    expect(el('input', { disabled: true, title: null }).outerHTML).toBe('<input disabled="">');
    expect(el('div', { hidden: true }).hidden).toBe(true);
  });

  test('children: nested lists flattened, null and false skipped, 0 kept, text never parsed', () => {
    const div = el('div', null, [['a'], ['b']], null, 0, false, 'c', '<b>x</b>');
    expect([...div.childNodes].map((n) => n.textContent)).toEqual(['a', 'b', '0', 'c', '<b>x</b>']);
    expect(div.querySelector('b')).toBeNull();
  });

  test('attribute rules: class, style object, listeners, properties, attributes', () => {
    const onClick = vi.fn();
    const input = el('input', { class: 'input narrow', style: { width: '5px' }, onClick, value: 'v', min: 3, 'data-id': 7, 'aria-label': 'Amount', checked: true });
    input.dispatchEvent(new Event('click'));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(input.className).toBe('input narrow');
    expect(input.style.width).toBe('5px');
    expect(input.value).toBe('v');
    expect(input.checked).toBe(true);
    expect(input.getAttribute('min')).toBe('3');
    expect(input.getAttribute('data-id')).toBe('7');
    expect(input.getAttribute('aria-label')).toBe('Amount');
  });

  test('clear replaces the children and returns the element', () => {
    const div = el('div', null, 'old');
    expect(clear(div, 'new', [el('span')])).toBe(div);
    expect(div.innerHTML).toBe('new<span></span>');
  });
});

describe('icons', () => {
  test('the table holds 76 drawings; an unknown name draws the note', () => {
    expect(Object.keys(iconPaths)).toHaveLength(76);
    const svg = icon('nothing-like-this', 16);
    expect(svg.querySelector('path').getAttribute('d')).toBe(iconPaths.note);
    expect(['viewBox', 'width', 'aria-hidden', 'class'].map((a) => svg.getAttribute(a))).toEqual(['0 0 24 24', '16', 'true', 'icon']);
    const path = icon('check').querySelector('path');
    expect(['fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'].map((a) => path.getAttribute(a))).toEqual(['none', 'currentColor', '2', 'round', 'round']);
  });

  test('every drawing stays inside the 24 × 24 box', () => {
    for (const [name, d] of Object.entries(iconPaths)) {
      const numbers = d.match(/-?\d*\.?\d+/g).map(Number);
      expect(Math.max(...numbers), name).toBeLessThanOrEqual(24);
      expect(/^M/.test(d), name).toBe(true);
    }
  });

  test('iconBtn: labelled button with extra classes and attributes', () => {
    const onClick = vi.fn();
    const b = iconBtn('edit', 'Edit', onClick, { class: 'sm', disabled: true });
    b.click();
    expect(b.className).toBe('ibtn sm');
    expect([b.type, b.title, b.getAttribute('aria-label'), b.hasAttribute('disabled')]).toEqual(['button', 'Edit', 'Edit', true]);
    expect(b.querySelector('svg').getAttribute('width')).toBe('20');
  });
});

describe('toast', () => {
  test('an action runs once and removes the toast; otherwise it goes after 5 seconds', () => {
    vi.useFakeTimers();
    const run = vi.fn();
    toast('Saved', { label: 'Undo', run });
    toast('Second');
    const box = document.querySelector('.toasts');
    expect([box.getAttribute('role'), box.getAttribute('aria-live')]).toEqual(['status', 'polite']);
    expect([...box.children].map((t) => t.firstChild.textContent)).toEqual(['Saved', 'Second']);
    box.querySelector('.toast-act').click();
    expect(run).toHaveBeenCalledTimes(1);
    expect(box.children).toHaveLength(1);
    vi.advanceTimersByTime(4999);
    expect(box.children).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(box.children).toHaveLength(0);
    expect(document.querySelectorAll('.toasts')).toHaveLength(1);
  });
});

describe('dialogs', () => {
  test('dialog builds head, body and actions; close removes it and runs onClose once', () => {
    const onClose = vi.fn();
    const d = dialog({ title: 'Edit', body: [el('p', null, 'x')], actions: [el('button')], wide: true, cls: 'extra', onClose });
    expect(d.el.className).toBe('dlg wide extra');
    expect([...d.el.children].map((c) => c.className)).toEqual(['dlg-head', 'dlg-form']);
    expect([...d.el.querySelector('form').children].map((c) => c.className)).toEqual(['dlg-body', 'dlg-actions']);
    d.el.querySelector('.dlg-head .ibtn').click();
    d.close();
    expect(d.el.isConnected).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test('a click on the backdrop closes; no title and no actions leave those parts out', () => {
    const d = dialog({ body: 'x', actions: [] });
    expect([...d.el.querySelector('form').children].map((c) => c.className)).toEqual(['dlg-body']);
    d.el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(d.el.isConnected).toBe(false);
  });

  test('Enter in a field submits the form: the main action runs once, the other buttons stay buttons', () => {
    const save = vi.fn();
    const d = dialog({
      body: [el('input'), el('button', { type: 'button', class: 'btn sm ghost' }, 'Inside')],
      actions: [
        el('button', { type: 'button', class: 'btn ghost' }, 'Cancel'),
        el('button', { type: 'button', class: 'btn', onclick: save }, 'Save'),
        el('span', { class: 'grow' }),
      ],
    });
    expect([...d.el.querySelectorAll('button')].map((b) => b.type)).toEqual(['button', 'button', 'submit']);
    d.el.querySelector('form').requestSubmit();
    expect(save).toHaveBeenCalledTimes(1);
    [...d.el.querySelectorAll('button')].find((b) => b.textContent === 'Save').click();
    expect(save).toHaveBeenCalledTimes(2);
  });

  test('confirmBox: true only from its button, false from Cancel or Escape', async () => {
    const yes = confirmBox('Delete it?', 'Delete', true);
    const ok = document.querySelector('.dlg-actions .btn.danger');
    expect(ok.textContent).toBe('Delete');
    ok.click();
    expect(await yes).toBe(true);
    const cancel = confirmBox('Sure?');
    document.querySelector('.dlg-actions .btn.ghost').click();
    expect(await cancel).toBe(false);
    const escaped = confirmBox('Sure?');
    document.querySelector('dialog').dispatchEvent(new Event('close'));
    expect(await escaped).toBe(false);
  });

  test('focusSoon puts the caret in the first field, unless typing has begun in another', () => {
    vi.useFakeTimers();
    const [name, amount] = [el('input'), el('input')];
    dialog({ body: [name, amount], actions: [el('button', { class: 'btn' }, 'Save')] });
    focusSoon(name);
    vi.advanceTimersByTime(30);
    expect(document.activeElement).toBe(name);
    focusSoon(name);
    amount.focus();
    vi.advanceTimersByTime(30);
    expect(document.activeElement).toBe(amount);
  });

  test('promptBox: Enter takes the trimmed text, Cancel gives nothing', async () => {
    const named = promptBox('Name', '  Our house  ', 'Create');
    document.querySelector('dialog form').dispatchEvent(new Event('submit', { cancelable: true }));
    expect(await named).toBe('Our house');
    const spaces = promptBox('Name');
    document.querySelector('dialog input').value = '   ';
    document.querySelector('.dlg-actions .btn:not(.ghost)').click();
    expect(await spaces).toBe('');
    const cancelled = promptBox('Name', 'x');
    document.querySelector('.dlg-actions .btn.ghost').click();
    expect(await cancelled).toBeUndefined();
  });
});

describe('menu', () => {
  const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top });
  const anchorAt = (left, top) => {
    const a = el('button');
    document.body.append(a);
    a.getBoundingClientRect = () => rect(left, top, 40, 20);
    return a;
  };
  beforeEach(() => {
    vi.spyOn(HTMLDivElement.prototype, 'getBoundingClientRect').mockReturnValue(rect(0, 0, 220, 200));
    window.innerWidth = 1000;
    window.innerHeight = 800;
  });

  test.each([
    ['below the anchor', 100, 100, '100px', '124px'],
    ['above, near the bottom edge', 100, 700, '100px', '496px'],
    ['moved left, near the right edge', 900, 100, '772px', '124px'],
    ['never closer than 8 px to the left or top', -20, 790, '8px', '586px'],
  ])('placed %s', (_, left, top, x, y) => {
    const m = menu(anchorAt(left, top), [{ label: 'A', run() {} }]);
    expect([m.style.left, m.style.top]).toEqual([x, y]);
  });

  test('items, separators, checks and danger; choosing closes first, then runs', () => {
    const order = [];
    const m = menu(anchorAt(0, 0), [{ label: 'A', icon: 'edit', run: () => order.push(document.querySelector('.menu') === null) }, '-', { label: 'B', danger: true, checked: true, run() {} }]);
    const [a, b] = m.querySelectorAll('.menu-item');
    expect(m.querySelector('hr')).not.toBeNull();
    expect(b.className).toBe('menu-item danger');
    expect(b.querySelectorAll('svg')).toHaveLength(1);
    expect(b.querySelector('.menu-gap')).not.toBeNull();
    expect(document.activeElement).toBe(a);
    a.click();
    expect(order).toEqual([true]);
  });

  test('a second menu closes the first; an outside press closes from the next turn on; Escape refocuses the anchor', async () => {
    vi.useFakeTimers();
    const anchor = anchorAt(0, 0);
    const first = menu(anchor, [{ label: 'A', run() {} }]);
    const second = menu(anchor, [{ label: 'B', run() {} }]);
    expect(first.isConnected).toBe(false);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(second.isConnected).toBe(true);
    vi.advanceTimersByTime(0);
    second.querySelector('button').dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(second.isConnected).toBe(true);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(second.isConnected).toBe(false);
    const third = menu(anchor, [{ label: 'C', run() {} }]);
    third.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(third.isConnected).toBe(false);
    expect(document.activeElement).toBe(anchor);
  });
});

describe('small helpers', () => {
  test.each([
    ['', '', '?'],
    ['ada lovelace', '', 'AL'],
    ['Mary Ann Evans', '', 'MA'],
    ['', 'sam@example.com', 'S'],
    ['  ', 'x@y', 'X'],
  ])('initials(%j, %j) is %s', (name, email, out) => expect(initials(name, email)).toBe(out));

  test('when: today, tomorrow, this year and another year', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 14, 9, 0));
    expect(when(new Date(2025, 2, 14, 14, 5).toISOString())).toBe('Today, 14:05');
    expect(when(new Date(2025, 2, 15, 8, 0).toISOString())).toBe('Tomorrow, 08:00');
    expect(when(new Date(2025, 2, 13, 23, 59).toISOString())).toBe('13 Mar, 23:59');
    expect(when(new Date(2024, 2, 3, 14, 5).toISOString())).toBe('3 Mar 2024, 14:05');
  });

  test('field, pageHead and errorLine', () => {
    expect(field('Name', el('input'), 'Shown to members').outerHTML).toBe(
      '<label class="field"><span>Name</span><input><span class="muted small hint-text">Shown to members</span></label>',
    );
    expect(pageHead('Rules', el('button')).outerHTML).toBe(
      '<div class="main-head"><h1 class="view-title">Rules</h1><div class="head-actions"><button></button></div></div>',
    );
    expect(errorLine().outerHTML).toBe('<p class="bad small" role="alert"></p>');
  });
});
