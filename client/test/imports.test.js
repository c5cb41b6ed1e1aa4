import { test, expect } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src');

/** Every .js file under a folder, as paths relative to src. */
function modules(dir = src) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return modules(full);
    return e.name.endsWith('.js') ? [path.relative(src, full)] : [];
  });
}

// Static imports, re-exports and dynamic imports alike: a chunk loaded later that imports its
// loader still ties the two together.
const IMPORT = /(?:^|[\s;])(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;])import\s*['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/gm;

/** The modules of src one module imports, relative to src. @param {string} file */
function importsOf(file, text = fs.readFileSync(path.join(src, file), 'utf8')) {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found = [];
  for (const m of code.matchAll(IMPORT)) {
    const spec = m[1] ?? m[2] ?? m[3];
    if (!spec.startsWith('.') || !spec.endsWith('.js')) continue;
    const target = path.relative(src, path.resolve(src, path.dirname(file), spec));
    if (!target.startsWith('..')) found.push(target);
  }
  return found;
}

/** The first import cycle found in a graph, as the list of modules round it, or null. */
function findCycle(/** @type {Record<string, string[]>} */ graph) {
  const state = new Map(); // module → 'open' while on the path, 'done' after
  const pathNow = [];
  const visit = (node) => {
    if (state.get(node) === 'done') return null;
    if (state.get(node) === 'open') return [...pathNow.slice(pathNow.indexOf(node)), node];
    state.set(node, 'open');
    pathNow.push(node);
    for (const next of graph[node] ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    pathNow.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of Object.keys(graph).sort()) {
    const cycle = visit(node);
    if (cycle) return cycle;
  }
  return null;
}

const graph = Object.fromEntries(modules().map((m) => [m, importsOf(m)]));

test('the cycle finder sees a cycle through a dynamic import and passes a tree', () => {
  expect(findCycle({ 'a.js': ['b.js'], 'b.js': ['c.js'], 'c.js': ['a.js'] })).toEqual(['a.js', 'b.js', 'c.js', 'a.js']);
  expect(findCycle({ 'a.js': ['b.js', 'c.js'], 'b.js': ['c.js'], 'c.js': [] })).toBeNull();
  const text = "import { x } from './b.js';\nexport { y } from './c.js';\nimport './d.css';\nimport './e.js';\nconst f = () => import('./f.js');\n// import { z } from './g.js';";
  expect(importsOf('a.js', text)).toEqual(['b.js', 'c.js', 'e.js', 'f.js']);
});

test('no module in client/src imports itself round a cycle', () => {
  expect(Object.keys(graph).length).toBeGreaterThan(20);
  expect(findCycle(graph)?.join(' → ') ?? null).toBeNull();
});

test('a page never imports another page: what two pages share lives outside the page table', () => {
  const pages = importsOf('pages/index.js').filter((m) => m.startsWith('pages/'));
  expect(pages).toContain('pages/home.js');
  const crossings = pages.flatMap((p) => graph[p].filter((m) => pages.includes(m)).map((m) => `${p} → ${m}`));
  expect(crossings).toEqual([]);
});
