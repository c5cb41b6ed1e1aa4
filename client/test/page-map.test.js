import { test, expect } from 'vitest';
import { pageFor, PAGE_MODULES } from '../src/pages/index.js';
import { PAGES } from '../src/frame.js';

test('the page table has one page module for each entry of the side navigation, in its order', async () => {
  expect(Object.keys(PAGE_MODULES)).toEqual(PAGES.map((p) => p.id));
  for (const load of Object.values(PAGE_MODULES)) expect(typeof (await load()).default).toBe('function');
});

test.each(['no-such-page', 'toString', 'category-editor'])('the route %s draws a clear placeholder instead of breaking', async (id) => {
  const container = document.createElement('div');
  await pageFor(id)(container, new URLSearchParams());
  expect(container.querySelector('.empty p').textContent).toBe('This page is not ready yet.');
});
