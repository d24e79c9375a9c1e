'use strict';
// Formatting a large document through recase --lsp: the edits, applied, give what the recase
// program writes for the same text, and each one covers only characters whose case changes. The
// document holds every kind of line: characters beyond ASCII (some beyond the basic plane, two
// UTF-16 units) before identifiers, CR LF, LF and lone CR line ends, comments over lines, strings,
// reserved words, and names the program sees, kept as written.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const {
  lsp, makeWorkspace, wordFile, startServer, stopServer, openDocument, recaseFilter,
} = require('./lsp_client');

// A small seeded generator, so that a failing document can be made again.
function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6D2B79F5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// About `size` characters of Pascal whose identifiers are dictionary words in lower case, and the
// dictionary's words in mixed case.
function makeDocument(size) {
  const random = seeded(11);
  const below = (n) => Math.floor(random() * n);
  const pick = (list) => list[below(list.length)];
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const words = new Set();
  while (words.size < 300) {
    let word = '';
    for (let n = 3 + below(6); n > 0; n--) word += letters[below(26)];
    words.add(word);
  }
  const lower = [...words];
  const spellings = lower.map((w) => [...w].map((c) => (random() < 0.5 ? c.toUpperCase() : c)).join(''));
  const ident = () => {
    let name = '';
    for (let n = 1 + below(3); n > 0; n--) name += pick(lower);
    return name;
  };
  const shapes = [
    () => [`    ${ident()} := ${ident()}(${ident()}, 42) + ${ident()};`],
    () => [`    IF ${ident()} > ${ident()} Then ${ident()}(${ident()});`],
    () => [`    s := 'h\u00e9llo ${ident()} \u{1F600}'; ${ident()}(${ident()});`],
    () => [`    { gr\u00fc\u00dfe ${ident()} } ${ident()} := ${ident()} * 2;`],
    () => [`  ${ident()}: array[0..9] of ${ident()}; // \u20ac ${ident()}`],
    () => [`    (* \u{1D11E} ${ident()}`, `       ${ident()} *) ${ident()} := '\u00c5'; ${ident()};`],
    () => [`type t${ident()} = (${ident()}, ${ident()});`],
    () => [''],
  ];
  const ends = ['\n', '\n', '\r\n', '\r\n', '\r'];
  let text = 'program big;\r\nbegin\n';
  while (text.length < size) {
    for (const line of pick(shapes)()) text += line + pick(ends);
  }
  return { text: text + 'end.\n', words: spellings };
}

// Where each line of `text` starts, as the protocol splits lines.
function lineStarts(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\n' || (c === '\r' && text[i + 1] !== '\n')) starts.push(i + 1);
  }
  return starts;
}

function lineAt(text, starts, line) {
  const end = line + 1 < starts.length ? starts[line + 1] : text.length;
  return text.slice(starts[line], end).replace(/\r?\n$|\r$/, '');
}

// The string index in `line` of a column counted in `encoding`.
function indexOfColumn(line, column, encoding) {
  if (encoding !== 'utf-8') return column;
  let bytes = 0;
  let i = 0;
  for (const ch of line) {
    if (bytes >= column) break;
    bytes += Buffer.byteLength(ch);
    i += ch.length;
  }
  return i;
}

// `text` with `edits` applied, each checked to be minimal: on one line, only characters whose
// case changes, in order, none touching the one before. Returns the text and what was wrong.
function applyMinimalEdits(text, edits, encoding) {
  const starts = lineStarts(text);
  const pieces = [];
  const faults = [];
  let done = 0;
  let last = { line: -1, character: -1 };
  for (const [n, e] of edits.entries()) {
    const { start, end } = e.range;
    if (start.line !== end.line) faults.push(`edit ${n} spans lines`);
    if (start.line < last.line || (start.line === last.line && start.character <= last.character)) {
      faults.push(`edit ${n} is out of order or touches the one before`);
    }
    last = end;
    const line = lineAt(text, starts, start.line);
    const from = indexOfColumn(line, start.character, encoding);
    const to = indexOfColumn(line, end.character, encoding);
    const old = line.slice(from, to);
    const changesEach = [...old].every((c, i) => c !== e.newText[i]);
    if (old.length === 0 || old.length !== e.newText.length || !changesEach ||
        old.toLowerCase() !== e.newText.toLowerCase()) {
      faults.push(`edit ${n} is not minimal: ${JSON.stringify(old)} -> ${JSON.stringify(e.newText)}`);
    }
    if (faults.length > 0) break;
    pieces.push(text.slice(done, starts[start.line] + from), e.newText);
    done = starts[start.line] + to;
  }
  pieces.push(text.slice(done));
  return { text: pieces.join(''), faults };
}

const { text, words } = makeDocument(1500000);

for (const encoding of ['utf-16', 'utf-8']) {
  test(`a large document formatted with ${encoding} columns gives the text recase writes`, async (t) => {
    const dir = makeWorkspace({ words: wordFile(words) });
    const server = await startServer(dir, { encodings: encoding === 'utf-8' ? ['utf-8'] : undefined });
    // A failed check must not leave the server behind, holding the test run open.
    t.after(() => server.child.kill());
    const uri = await openDocument(server, path.join(dir, 'big.pas'), text);
    const edits = await server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
      { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
    const expected = recaseFilter(text, dir);
    assert.ok(edits.length > 100000, `only ${edits.length} edits`);
    const applied = applyMinimalEdits(text, edits, encoding);
    assert.deepEqual(applied.faults, []);
    assert.ok(applied.text === expected, 'the edits applied differ from what recase writes');
    // The kept spellings and the strings are in the document, as written, in both.
    assert.match(expected, /[\r\n]type t[a-z]+ = \([a-z]+, [a-z]+\);/);
    assert.match(expected, /'h\u00e9llo [a-z]+ \u{1F600}'/u);
    assert.deepEqual(await stopServer(server), { code: 0, signal: null });
  });
}
