// The page's shell: it reads the file, hands its bytes to the WebAssembly
// (DIRDOWN's file loop and dirlist's rows, built from the programs' own C++)
// and shows what comes back. It makes no request of any kind.

const SLOTS = 200;
const SAVE_NAME = 'CORVDR.DIR';

const $ = (id) => document.getElementById(id);
const page = $('page');

let w;
try {
  const wasmBytes = Uint8Array.from(atob($('wasm').textContent.trim()), (c) => c.charCodeAt(0));
  w = (await WebAssembly.instantiate(wasmBytes, {})).instance.exports;
} catch (e) {
  $('result').hidden = false;
  $('message').hidden = false;
  $('message').textContent = `This browser cannot run the converter (WebAssembly: ${e.message}).`;
  $('file').disabled = true;
  page.dataset.state = 'broken';
  throw e;
}

// listing::Layout and listing::Slot: their names by the values the module
// exports (layout_v11b() and so on).
const named = (prefix, names) => Object.fromEntries(names.map((n) => [w[prefix + n](), n]));
const LAYOUT = named('layout_', ['v20', 'v20_short', 'v11b']);
const SLOT = named('slot_', ['entry', 'empty', 'missing']);

// A zero-ended UTF-8 text in the module's memory: the rows hold names and
// numbers as DOS shows them, each byte by its character in code page 437.
const utf8 = new TextDecoder();
function text(ptr) {
  const mem = new Uint8Array(w.memory.buffer);
  let end = ptr;
  while (mem[end]) end++;
  return utf8.decode(mem.subarray(ptr, end));
}

// The cells of the table that the page shows and the CSV and the workbook
// hold (listing::put_cell): the header's, and each row's as the rows code
// gives them (a slot not in use has its number alone).
const COLUMNS = [0, 1, 2, 3, 4];
const HEADER = COLUMNS.map((c) => text(w.header_cell(c)));
// Slot, Speed and Code73 hold numbers; Name and Number texts (listing::is_number).
const NUMBER = COLUMNS.map((c) => w.number_column(c));

// source 0: the open file; 1: its conversion.
function rows(source) {
  const out = [];
  for (let k = 0; k < SLOTS; k++) {
    const state = SLOT[w.row(source, k)];
    out.push({ state, cells: COLUMNS.map((c) => text(w.row_cell(c))) });
  }
  return out;
}

// The lines of the CSV and of the workbook, as dirlist makes them: the
// header, then the slots in use and, with all, the others.
const linesOf = (list, all) => [HEADER, ...list.filter((r) => r.state === 'entry' || all).map((r) => r.cells)];

let shown = null;     // what the page shows: { tables: [...] }
let converted = null; // the converted file (a Blob), while one is shown
let urls = [];        // the object URLs of what was saved from what is shown

function cell(tag, content, attrs = {}) {
  const c = document.createElement(tag);
  c.textContent = content;
  for (const [k, v] of Object.entries(attrs)) c.setAttribute(k, v);
  return c;
}

// The table as dirlist --csv writes it (RFC 4180, CR LF): a field that holds
// a comma, a quote or a line end is quoted, its quotes doubled.
const csvField = (s) => (/[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s);
const csvOf = (lines) => lines.map((l) => `${l.map(csvField).join(',')}\r\n`).join('');

// Saves a Blob under name, as the browser's download, and says so.
function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  urls.push(a.href);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  said(`Saved ${name} (${blob.size.toLocaleString('en')} bytes).`);
}

function said(words) {
  $('said').textContent = words;
  $('said').hidden = !words;
}

// The workbook that dirlist --xlsx writes, with the same cells: one sheet,
// the header frozen, the numbers as numbers (a spreadsheet sums and sorts
// them), the texts and their columns formatted as text ("@", so that 007
// stays 007 and =1+1 is no formula), the columns as wide as their texts.
// The zip around its parts comes from client-zip (inlined at build time).
const NS = 'http://schemas.openxmlformats.org/';
const REL = `${NS}officeDocument/2006/relationships`;
const MAIN = `${NS}spreadsheetml/2006/main`;
const SML = 'application/vnd.openxmlformats-officedocument.spreadsheetml.';
const xml = (s) => s.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
const column = (c) => String.fromCharCode(65 + c);
// A part's relationships, rId1 onwards: [type, target] each.
const relationships = (list) => `<Relationships xmlns="${NS}package/2006/relationships">` +
  list.map(([type, target], i) => `<Relationship Id="rId${i + 1}" Type="${REL}/${type}" Target="${target}"/>`)
    .join('') + '</Relationships>';
// A cell format: its number format, the first font, fill and border, and
// the attributes in more.
const xf = (format, more) => `<xf numFmtId="${format}" fontId="0" fillId="0" borderId="0"${more}/>`;
function workbookParts(lines) {
  // Characters and 2, stored as spreadsheets store a width (whole pixels of a
  // 7-pixel digit, 5 of padding, in 256ths), as libxlsxwriter stores it.
  const widths = COLUMNS.map((c) => Math.max(...lines.map((l) => [...l[c]].length)) + 2)
    .map((n) => Math.floor(((Math.floor(n * 7 + 0.5) + 5) / 7) * 256) / 256);
  // Below the header a number is a value; a text column's cells have style
  // 1, text's, and so does the column itself.
  const sheetRows = lines.map((l, i) => `<row r="${i + 1}">${COLUMNS.filter((c) => l[c]).map((c) =>
    `<c r="${column(c)}${i + 1}"${i && NUMBER[c] ? `><v>${l[c]}</v>` : `${NUMBER[c] ? '' : ' s="1"'} ` +
    `t="inlineStr"><is><t xml:space="preserve">${xml(l[c])}</t></is>`}</c>`).join('')}</row>`);
  const overrides = [['workbook', 'sheet.main'], ['worksheets/sheet1', 'worksheet'], ['styles', 'styles']]
    .map(([path, type]) => `<Override PartName="/xl/${path}.xml" ContentType="${SML}${type}+xml"/>`);
  return {
    '[Content_Types].xml': `<Types xmlns="${NS}package/2006/content-types"><Default Extension="rels" ` +
      'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      `<Default Extension="xml" ContentType="application/xml"/>${overrides.join('')}</Types>`,
    '_rels/.rels': relationships([['officeDocument', 'xl/workbook.xml']]),
    'xl/workbook.xml': `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><sheets>` +
      '<sheet name="Directory" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': relationships([['worksheet', 'worksheets/sheet1.xml'], ['styles', 'styles.xml']]),
    'xl/styles.xml': `<styleSheet xmlns="${MAIN}"><fonts count="1"><font><sz val="11"/>` +
      '<name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill>' +
      '<fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders>' +
      `<cellStyleXfs count="1">${xf(0, '')}</cellStyleXfs>` +
      `<cellXfs count="2">${xf(0, ' xfId="0"')}${xf(49, ' xfId="0" applyNumberFormat="1"')}</cellXfs></styleSheet>`,
    'xl/worksheets/sheet1.xml': `<worksheet xmlns="${MAIN}"><sheetViews>` +
      '<sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' +
      `</sheetView></sheetViews><cols>${COLUMNS.map((c) => `<col min="${c + 1}" max="${c + 1}" ` +
      `width="${widths[c]}" customWidth="1"${NUMBER[c] ? '' : ' style="1"'}/>`).join('')}</cols>` +
      `<sheetData>${sheetRows.join('')}</sheetData></worksheet>`,
  };
}

async function xlsxOf(lines) {
  const head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const lastModified = new Date(2026, 0, 1);
  const files = Object.entries(workbookParts(lines))
    .map(([path, body]) => ({ name: path, input: head + body, lastModified }));
  return clientZip.downloadZip(files).arrayBuffer();
}

// The table's columns: texts to the left, numbers to the right.
const CLASSES = NUMBER.map((n) => (n ? 'num' : 'text'));

function tableOf({ id, caption, rows: list, name }, all) {
  const section = cell('section', '', { class: 'listing', id });
  // A button that saves the table's lines (with the empty slots while they
  // are shown) as made by make, under name.ext.
  const saver = (ext, words, make, type) => {
    const file = `${name}.${ext}`;
    const button = cell('button', words, { type: 'button', class: ext });
    button.append(cell('code', file));
    button.addEventListener('click', async () =>
      download(new Blob([await make(linesOf(list, $('all').checked))], { type }), file));
    return button;
  };
  // a table wider than a phone scrolls from the keyboard too
  const wrap = cell('div', '', { class: 'scroll', tabindex: '0', role: 'group', 'aria-label': caption });
  const table = document.createElement('table');
  table.append(cell('caption', caption));
  const head = table.createTHead().insertRow();
  HEADER.forEach((h, c) => head.append(cell('th', h, { scope: 'col', class: CLASSES[c] })));
  const body = table.createTBody();
  for (const r of list) {
    if (r.state !== 'entry' && !all) continue;
    const tr = body.insertRow();
    tr.className = r.state;
    const [slot, ...rest] = r.cells;
    tr.append(cell('th', slot, { scope: 'row', class: 'num' }));
    if (r.state === 'entry') {
      tr.append(...rest.map((t, c) => cell('td', t, { class: CLASSES[c + 1] })));
    } else {
      tr.append(cell('td', r.state === 'empty' ? '(empty)' : '(not in the file)', { colspan: '4' }));
    }
  }
  wrap.append(table);
  section.append(saver('csv', 'Save the list as ', csvOf, 'text/csv;charset=utf-8'),
    saver('xlsx', 'Save it for a spreadsheet as ', xlsxOf, `${SML}sheet`), wrap);
  return section;
}

function render() {
  const all = $('all').checked;
  $('tables').replaceChildren(...(shown ? shown.tables.map((t) => tableOf(t, all)) : []));
}

const used = (list) => list.filter((r) => r.state === 'entry').length;
const summary = (name, layout, list) =>
  `${name}: ${layout} dialing directory, ${used(list)} of ${SLOTS} slots in use`;

// Shows what the file is (status, the short-input line early, the tables
// in shown) or why it is nothing (failure), in place of what was shown.
function show(file, failure, status, early, unlike, layout) {
  urls.forEach((url) => URL.revokeObjectURL(url));
  urls = [];
  $('result').hidden = false;
  $('message').hidden = !failure;
  $('message').textContent = failure;
  // A file that is no 2.0 directory still converts, as dirdown converts it;
  // its warning comes before "ready to save" (a screen reader hears the
  // doubt first), stands above Save and takes the focus before it.
  $('unlike').hidden = !unlike;
  $('unlike').textContent = unlike;
  $('summary').textContent = status;
  $('early').hidden = !early;
  $('early').textContent = early;
  $('save').hidden = !converted;
  said('');
  render();
  if (unlike) $('unlike').focus();
  page.dataset.file = file.name;
  page.dataset.layout = layout;
  page.dataset.state = failure ? 'failed' : 'shown';
  page.dataset.seq = String(Number(page.dataset.seq) + 1);
}

async function openFile(file) {
  const buffer = new Uint8Array(w.memory.buffer, w.file_buffer(), w.file_buffer_size());
  let head;
  try {
    head = new Uint8Array(await file.slice(0, buffer.length).arrayBuffer());
  } catch (e) {
    // A folder (NotFoundError), or a file moved, changed or locked since
    // it was chosen (NotReadableError).
    shown = converted = null;
    show(file, `${file.name} could not be read (${e.name}): a folder cannot be converted, and a file ` +
      'changed or moved since it was chosen must be chosen again.', '', '', '', '');
    return;
  }
  buffer.fill(0);
  buffer.set(head);
  const layout = LAYOUT[w.open_file(Math.min(file.size, 0xffffffff))];

  const stem = file.name.replace(/\.[^.]*$/, '') || 'directory';
  shown = converted = null;
  let status = '';
  let early = '';
  let unlike = '';
  // The module has decided what the file is (dir::layout_of); every file is
  // a 2.0 directory, whole or cut short, or a 1.1B one.
  if (layout === 'v11b') {
    const list = rows(0);
    status = `${summary(file.name, '1.1B', list)}. It is already in the older layout: nothing to convert.`;
    shown = { tables: [{ id: 'input-table', caption: `${file.name} (1.1B)`, rows: list, name: stem }] };
  } else {
    w.convert();
    early = text(w.early_line());
    unlike = text(w.unlike_line());
    const input = rows(0);
    const output = rows(1);
    const short = layout === 'v20_short'
      ? ` (the file is ${file.size.toLocaleString('en-US')} bytes, shorter than a whole 2.0 directory)` : '';
    status = `${summary(file.name, '2.0', input)}${short}; converted to 1.1B, ready to save as ${SAVE_NAME}.`;
    const start = w.output();
    const bytes = new Uint8Array(w.memory.buffer).slice(start, start + w.output_size());
    converted = new Blob([bytes], { type: 'application/octet-stream' });
    shown = {
      tables: [
        { id: 'input-table', caption: `${file.name} (2.0)`, rows: input, name: stem },
        { id: 'output-table', caption: `${SAVE_NAME} (1.1B, converted)`, rows: output, name: `${stem}-1.1B` },
      ],
    };
  }

  show(file, '', status, early, unlike, layout);
}

function save() {
  if (converted) download(converted, SAVE_NAME);
}

$('file').addEventListener('change', (e) => {
  const [file] = e.target.files;
  if (file) openFile(file);
});
$('all').addEventListener('change', render);
$('save').addEventListener('click', save);

// A file dropped anywhere on the page; the browser would otherwise open it.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  $('drop').classList.add('over');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) $('drop').classList.remove('over');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const file = e.dataTransfer.files[0];
  if (file) openFile(file);
});

page.dataset.state = 'ready';
