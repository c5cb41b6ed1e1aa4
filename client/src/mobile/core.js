// @ts-check
// The mobile shell exposes one global object: call(module, method, args) → promise,
// and on(module, event, handler) → promise of a listener with remove().

/** @returns {any} */
function shell() {
  const s = /** @type {any} */ (window).__OSTREL_MOBILE__;
  if (!s) throw new Error('The mobile app is not available.');
  return s;
}

/** @param {string} module @param {string} method @param {object} [args] */
export const call = (module, method, args = {}) => Promise.resolve(shell().call(module, method, args));

/**
 * @param {string} module @param {string} event @param {(data: any) => void} handler
 * @returns {Promise<{remove: () => void}>}
 */
export async function on(module, event, handler) {
  const listener = await shell().on(module, event, handler);
  return listener && typeof listener.remove === 'function' ? listener : { remove() {} };
}
