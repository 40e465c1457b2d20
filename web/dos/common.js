// What every part of the DOS page shares: its elements, its message line,
// and DOSBox once it has started.

export const $ = (id) => document.getElementById(id);
export const page = $('page');

// DOSBox: the package's command interface (ci) and its Emscripten module
// (engine), on this thread; null until DOSBox has started.
export const dos = { ci: null, engine: null };

// The host folder that DOSBox mounts as C:. The package keeps its own
// config in .jsdos beside it, out of the person's sight.
export const DRIVE = 'dos';

// What DOS shows for each of the 256 bytes (code page 437), the table of
// common/cp437.h that the build puts in the page as one string.
export const CP437 = JSON.parse($('cp437').textContent);

export function say(text) {
  $('message').textContent = text;
  page.dataset.seq = String(Number(page.dataset.seq) + 1);
}

export function fromBase64(text) {
  const s = atob(text.trim());
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
  return bytes;
}
