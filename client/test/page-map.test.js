import { test, expect } from 'vitest';
import { pageFor } from '../src/pages/index.js';

test('a route without a page module draws a clear placeholder instead of breaking', async () => {
  const container = document.createElement('div');
  await pageFor('no-such-page')(container, new URLSearchParams());
  expect(container.querySelector('.empty p').textContent).toBe('This page is not ready yet.');
});
