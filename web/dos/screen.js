// The screen: DOSBox's frames drawn on the canvas, the line under it that
// says where typing goes, and the screen larger.
import { $, dos } from './common.js';

const canvas = $('screen');
const typing = $('typing');

// A touch screen and no mouse: there is no Tab key to leave the screen with.
const touchOnly = () => navigator.maxTouchPoints > 0 && !matchMedia('(any-pointer: fine)').matches;

// Said once per focus move, and only when it changes (a screen reader
// reads each change): a blur waits a task for the focus that may follow it.
let stateDue = 0;
export function showScreenState(blurred) {
  clearTimeout(stateDue);
  if (!dos.ci) return;
  if (blurred) {
    stateDue = setTimeout(showScreenState, 0);
    return;
  }
  const state = $('screen-state');
  let text = 'Click or tap the screen to type in DOS.';
  if ([canvas, typing].includes(document.activeElement)) {
    text = touchOnly() ? 'Typing goes to DOS.' : 'Typing goes to DOS (Tab leaves the screen).';
  }
  if (state.textContent !== text) state.textContent = text;
}

// The screen larger: over the whole visual viewport (it shrinks when a
// phone's keyboard comes up), in the browser's full screen where it has one.
// Upright, where the largest 4:3 that fits leaves a DOS column under 7 CSS
// px, the screen is 7 px a column, wider than the view, which scrolls and
// follows the cursor; the keys beside it in a low landscape, where a view
// cut so low that a column would be under 4 px (a keyboard up) has the
// screen as wide as its room, scrolled to the cursor's row.
const box = $('screen-box');
const frame = box.querySelector('.screen-frame');
const larger = $('larger');
const isLarge = () => box.classList.contains('large');
let cursorAt = null;  // { cursor, rows, columns } last followed

export function follow(at) {
  cursorAt = at;
  if (!box.classList.contains('scrolls')) return;
  const cw = canvas.offsetWidth / at.columns;
  const ch = canvas.offsetHeight / at.rows;
  const x = canvas.offsetLeft + at.cursor.column * cw;
  const y = canvas.offsetTop + at.cursor.row * ch;
  if (x < frame.scrollLeft || x + cw > frame.scrollLeft + frame.clientWidth) frame.scrollLeft = x - frame.clientWidth / 2;
  if (y < frame.scrollTop || y + ch > frame.scrollTop + frame.clientHeight) frame.scrollTop = y + ch - frame.clientHeight / 2;
}

function layout() {
  box.classList.remove('beside', 'low', 'scrolls');
  box.removeAttribute('style');
  if (!isLarge()) return;
  const view = window.visualViewport ?? { width: innerWidth, height: innerHeight, offsetLeft: 0, offsetTop: 0 };
  Object.assign(box.style, { left: `${view.offsetLeft}px`, top: `${view.offsetTop}px`, width: `${view.width}px`,
    height: `${view.height}px` });
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
  const beside = view.width > view.height && view.height <= 32 * rem && view.width >= 33 * rem;
  box.classList.toggle('beside', beside);
  // So low (a keyboard up) that the keys take a wider column of fewer rows.
  box.classList.toggle('low', beside && view.height < 16 * rem);
  const s = getComputedStyle(box);
  const px = (p) => parseFloat(s[p]) || 0;
  let roomW = box.clientWidth - px('paddingLeft') - px('paddingRight');
  let roomH = box.clientHeight - px('paddingTop') - px('paddingBottom');
  if (beside) {
    roomW -= $('keys').offsetWidth + px('columnGap');
  } else {
    for (const c of box.children) {
      if (c !== frame && c.checkVisibility()) roomH -= c.getBoundingClientRect().height + px('rowGap');
    }
  }
  let w = Math.min(roomW, (roomH * 4) / 3);
  if (!beside && w < 7 * 80) w = 7 * 80;
  else if (beside && w < 4 * 80) w = roomW;
  w = Math.floor(w);
  box.style.setProperty('--w', `${w}px`);
  box.style.setProperty('--h', `${Math.floor(Math.min((w * 3) / 4, roomH))}px`);
  box.classList.toggle('scrolls', w > roomW + 0.5 || (w * 3) / 4 > roomH + 0.5);
  if (cursorAt) follow(cursorAt);
}
for (const on of [window, window.visualViewport]) on?.addEventListener('resize', layout);
window.visualViewport?.addEventListener('scroll', layout);

function showLarger(on) {
  box.classList.toggle('large', on);
  larger.textContent = on ? 'Leave larger screen' : 'Larger screen';
  layout();
}
larger.addEventListener('click', () => {
  const on = !isLarge();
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
// Esc leaves it too, where the screen does not take it for DOS.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape' || !isLarge() || [canvas, typing].includes(document.activeElement)) return;
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  showLarger(false);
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
