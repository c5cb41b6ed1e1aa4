// @ts-check
// The mobile shell's file store; a finished file goes to the cache and then to the share sheet.
import { call } from './core.js';

/** @param {Blob} file @returns {Promise<string>} the Base64 text of the file */
function base64Of(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** @param {string} name @param {Blob} file */
export async function saveAndShare(name, file) {
  const data = await base64Of(file);
  const written = await call('fileStore', 'writeFile', { path: name, data, directory: 'cache', encoding: 'base64' });
  const { share } = await import('./share.js');
  // A cancelled or failed share is the user's choice, not an error.
  await share(name, [written?.uri]).catch(() => {});
}
