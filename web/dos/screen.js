// The screen: DOSBox's frames drawn on the canvas, the line under it that
// says where typing goes, and the screen larger.
import { $, dos } from './common.js';

const canvas = $('screen');
const typing = $('typing');

export function showScreenState() {
  if (!dos.ci) return;
  $('screen-state').textContent = [canvas, typing].includes(document.activeElement)
    ? 'Typing goes to DOS (Tab leaves the screen).'
    : 'Click or tap the screen to type in DOS.';
}

// The screen larger: over the whole page, in the browser's full screen where
// it has one.
const box = $('screen-box');
const larger = $('larger');
function showLarger(on) {
  box.classList.toggle('large', on);
  larger.setAttribute('aria-pressed', String(on));
}
larger.addEventListener('click', () => {
  const on = !box.classList.contains('large');
  showLarger(on);
  if (on && document.fullscreenEnabled && !document.fullscreenElement) {
    box.requestFullscreen().catch(() => {});
  } else if (!on && document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  }
});
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement) showLarger(false);
});

const ctx = canvas.getContext('2d', { alpha: false });
let image = null;
let pending = null;
let drawn = 0;  // frames drawn

export const frames = () => drawn;

// What else follows each frame drawn (the screen's text).
const drawnHooks = [];
export const onDrawn = (hook) => drawnHooks.push(hook);

function draw() {
  const rgb = pending;
  pending = null;
  const w = dos.ci.width();
  const h = dos.ci.height();
  if (!rgb || rgb.length < w * h * 3) return;
  // The first frame size may come before the page listens for it.
  if (!image || image.width !== w || image.height !== h) {
    canvas.width = w;
    canvas.height = h;
    image = ctx.createImageData(w, h);
  }
  const px = image.data;
  for (let i = 0, j = 0; j < px.length; i += 3, j += 4) {
    px[j] = rgb[i];
    px[j + 1] = rgb[i + 1];
    px[j + 2] = rgb[i + 2];
    px[j + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
  if (drawn === 0) $('starting').hidden = true;
  drawn++;
  for (const hook of drawnHooks) hook();
}

// A frame from DOSBox: drawn at the browser's next paint, the newest one.
export function showFrame(rgb) {
  if (!rgb) return;
  if (!pending) requestAnimationFrame(draw);
  pending = rgb;
}
