'use strict';
// recase --lsp through the reference client library: requests and the edits they return, the
// dictionary commands, and where the settings come from.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  lsp, makeWorkspace, wordFile, startServer, stopServer, fileUri, openDocument, applyEdits,
  recaseFilter, edit,
} = require('./lsp_client');

const WORDS = ['WriteLn', 'BlockCount', 'GetMem', 'Memory', 'MaxInt', 'SizeOf', 'Inc'];
const FORMAT_OPTIONS = { tabSize: 2, insertSpaces: true };

// Each case opens `text`, sends one request and expects exactly `edits`.
const REQUEST_CASES = [
  {
    name: 'formatting: reserved words lower, identifiers from the dictionary, others upper; ' +
      "the program's name as written",
    text: 'PROGRAM hello;\r\nbegin\r\n  writeln(maxint, hello);\r\nEnd.\r\n',
    request: (uri) => [lsp.DocumentFormattingRequest.type, { textDocument: { uri }, options: FORMAT_OPTIONS }],
    edits: [edit(0, 0, 7, 'program'), edit(2, 2, 3, 'W'), edit(2, 7, 8, 'L'),
      edit(2, 10, 11, 'M'), edit(2, 13, 14, 'I'), edit(2, 18, 23, 'HELLO'), edit(3, 0, 1, 'e')],
  },
  {
    name: 'formatting: comments, strings and directives are left alone',
    text: "{ writeln\n  maxint } writeln('maxint'); {$ifdef x} // maxint\n",
    request: (uri) => [lsp.DocumentFormattingRequest.type, { textDocument: { uri }, options: FORMAT_OPTIONS }],
    edits: [edit(1, 11, 12, 'W'), edit(1, 16, 17, 'L')],
  },
  {
    name: 'onTypeFormatting ";": only the line of the position',
    text: 'x := sizeof(blockcount);\ny := getmemory;',
    request: (uri) => [lsp.DocumentOnTypeFormattingRequest.type,
      { textDocument: { uri }, position: { line: 0, character: 24 }, ch: ';', options: FORMAT_OPTIONS }],
    edits: [edit(0, 0, 1, 'X'), edit(0, 5, 6, 'S'), edit(0, 9, 10, 'O'), edit(0, 12, 13, 'B'),
      edit(0, 17, 18, 'C')],
  },
  {
    name: 'onTypeFormatting line end: the line left and the new line',
    text: 'a := 1;\nb := inc;\n  c',
    request: (uri) => [lsp.DocumentOnTypeFormattingRequest.type,
      { textDocument: { uri }, position: { line: 2, character: 2 }, ch: '\n', options: FORMAT_OPTIONS }],
    edits: [edit(1, 0, 1, 'B'), edit(1, 5, 6, 'I'), edit(2, 2, 3, 'C')],
  },
  {
    name: 'onTypeFormatting Enter named "\\r", as eglot names it in a terminal: the same',
    text: 'a := 1;\nb := inc;\n  c',
    request: (uri) => [lsp.DocumentOnTypeFormattingRequest.type,
      { textDocument: { uri }, position: { line: 2, character: 2 }, ch: '\r', options: FORMAT_OPTIONS }],
    edits: [edit(1, 0, 1, 'B'), edit(1, 5, 6, 'I'), edit(2, 2, 3, 'C')],
  },
  {
    name: 'rangeFormatting: letters inside the range only',
    text: 'x := getmemory + memoryget;',
    request: (uri) => [lsp.DocumentRangeFormattingRequest.type,
      { textDocument: { uri }, range: { start: { line: 0, character: 5 }, end: { line: 0, character: 14 } },
        options: FORMAT_OPTIONS }],
    edits: [edit(0, 5, 6, 'G'), edit(0, 8, 9, 'M'), edit(0, 11, 14, 'ORY')],
  },
  {
    name: 'UTF-16 columns after characters outside ASCII',
    text: "s := '\u00e4\u{1D11E}'; inc(s);",
    request: (uri) => [lsp.DocumentFormattingRequest.type, { textDocument: { uri }, options: FORMAT_OPTIONS }],
    edits: [edit(0, 0, 1, 'S'), edit(0, 12, 13, 'I'), edit(0, 16, 17, 'S')],
  },
  {
    name: 'UTF-8 columns when the client offers them',
    encodings: ['utf-16', 'utf-8'],
    text: "s := '\u00e4\u{1D11E}'; inc(s);",
    request: (uri) => [lsp.DocumentFormattingRequest.type, { textDocument: { uri }, options: FORMAT_OPTIONS }],
    edits: [edit(0, 0, 1, 'S'), edit(0, 15, 16, 'I'), edit(0, 19, 20, 'S')],
  },
];

for (const c of REQUEST_CASES) {
  test(c.name, async () => {
    const dir = makeWorkspace({ words: wordFile(WORDS) });
    const server = await startServer(dir, { encodings: c.encodings });
    assert.equal(server.init.capabilities.positionEncoding, c.encodings ? 'utf-8' : 'utf-16');
    const uri = await openDocument(server, path.join(dir, 'a.pas'), c.text);
    const [type, params] = c.request(uri);
    const edits = await server.connection.sendRequest(type, params);
    assert.deepEqual(edits, c.edits);
    assert.deepEqual(await stopServer(server), { code: 0, signal: null });
  });
}

// Formatting must give exactly what the recase program writes, for every kind of text.
test('formatting edits give the text recase writes', async () => {
  const sources = {
    'crlf.pas': 'unit blockio;\r\ninterface\r\nfunction getmem(size: longint): pointer;\r\n' +
      'implementation\r\n(* a comment\r\n  over lines *)\r\nBEGIN x := $ff + 1e3; END.\r\n',
    'asm.pas': 'procedure p; assembler;\nasm\n  mov ax, maxint\nend;\nbegin inc(i) end.',
    'text.pas': "const s = 'h\u00e9llo w\u00f6rld'#13#10; { sizeof } sizeof(blockcount)\nwriteln(s)",
    'no-final-line-end.pas': 'memoryget getmemory getget',
    // Spellings the program sees stay as written in both: the type, its element, the C name.
    'kept.pas': "type tblock = (blockcount);\nprocedure getmem; cdecl; external 'c';\n" +
      'begin getmem; writeln(blockcount) end.',
  };
  const dir = makeWorkspace({ words: wordFile(WORDS), ...sources });
  const server = await startServer(dir);
  for (const [name, text] of Object.entries(sources)) {
    const uri = await openDocument(server, path.join(dir, name), text);
    const edits = await server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
      { textDocument: { uri }, options: FORMAT_OPTIONS });
    const expected = recaseFilter(text, dir);
    assert.notEqual(expected, text, name + ' has something to re-case');
    assert.equal(applyEdits(text, edits, 'utf-16'), expected, name);
  }
  assert.match(recaseFilter(sources['kept.pas'], dir), /^type tblock = \(blockcount\);\nprocedure getmem;/);
  await stopServer(server);
});

test('incremental changes, then the line typed in is re-cased', async () => {
  const dir = makeWorkspace({ words: wordFile(WORDS) });
  const server = await startServer(dir);
  const uri = await openDocument(server, path.join(dir, 'a.pas'), 'begin\r\nend.\r\n');
  const range = (l0, c0, l1, c1) => ({ start: { line: l0, character: c0 }, end: { line: l1, character: c1 } });
  await server.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 },
    contentChanges: [
      { range: range(0, 5, 0, 5), text: '\r\n  writeln(' },
      { range: range(1, 10, 1, 10), text: 'sizeof(x));' },
    ],
  });
  const edits = await server.connection.sendRequest(lsp.DocumentOnTypeFormattingRequest.type,
    { textDocument: { uri }, position: { line: 1, character: 21 }, ch: ';', options: FORMAT_OPTIONS });
  assert.deepEqual(edits, [edit(1, 2, 3, 'W'), edit(1, 7, 8, 'L'), edit(1, 10, 11, 'S'),
    edit(1, 14, 15, 'O'), edit(1, 17, 18, 'X')]);
  await stopServer(server);
});

function codeActionParams(uri, line, character) {
  const position = { line, character };
  return { textDocument: { uri }, range: { start: position, end: position }, context: { diagnostics: [] } };
}

test('a code action adds the word at the cursor, saves WORDS and re-cases the document', async () => {
  const dir = makeWorkspace({ words: wordFile(WORDS) });
  const server = await startServer(dir);
  const text = 'x := blockCount + getFileSize(F);\ny := GETFILESIZE(f);\n';
  const uri = await openDocument(server, path.join(dir, 'a.pas'), text);
  const actions = await server.connection.sendRequest(lsp.CodeActionRequest.type, codeActionParams(uri, 0, 22));
  assert.deepEqual(actions.map((a) => a.title), ['Add getFileSize to the dictionary']);
  await server.connection.sendRequest(lsp.ExecuteCommandRequest.type, actions[0].command);
  const words = fs.readFileSync(path.join(dir, 'words'), 'latin1');
  assert.equal(words, wordFile(['getFileSize', 'BlockCount', 'WriteLn', 'GetMem', 'MaxInt', 'Memory',
    'SizeOf', 'Inc']));
  assert.equal(server.applied.length, 1);
  const changes = server.applied[0].edit.changes[uri];
  assert.equal(applyEdits(text, changes, 'utf-16'), recaseFilter(text, dir));
  assert.match(applyEdits(text, changes, 'utf-16'), /Y := getFileSize\(F\)/);

  // The word now in the dictionary in another spelling: both actions, Remove in its stored form.
  const again = await server.connection.sendRequest(lsp.CodeActionRequest.type, codeActionParams(uri, 1, 8));
  assert.deepEqual(again.map((a) => a.title),
    ['Add GETFILESIZE to the dictionary', 'Remove getFileSize from the dictionary']);
  await server.connection.sendRequest(lsp.ExecuteCommandRequest.type, again[1].command);
  assert.equal(fs.readFileSync(path.join(dir, 'words'), 'latin1'), wordFile(['BlockCount', 'WriteLn',
    'GetMem', 'MaxInt', 'Memory', 'SizeOf', 'Inc']));
  await stopServer(server);
});

// What an editor does with the server's edits: applies them and tells the server of the change.
async function applyInEditor(server, uri, version, edits) {
  const contentChanges = [...edits].reverse().map((e) => ({ range: e.range, text: e.newText }));
  await server.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
    { textDocument: { uri, version }, contentChanges });
}

test('code actions offer the spelling typed before it was re-cased, and only on identifiers', async () => {
  const dir = makeWorkspace({ words: wordFile(WORDS) });
  const server = await startServer(dir);
  const uri = await openDocument(server, path.join(dir, 'a.pas'),
    "program demo;\nbegin\n  writeln('text'); { note }\n  \nend.\n");
  const titles = async (line, character) => (await server.connection.sendRequest(
    lsp.CodeActionRequest.type, codeActionParams(uri, line, character))).map((a) => a.title);
  // Typed in, then re-cased as typed: a word the dictionary does not hold goes to capitals.
  await applyInEditor(server, uri, 2, [edit(3, 2, 2, 'mycounter := 12;')]);
  const typed = await server.connection.sendRequest(lsp.DocumentOnTypeFormattingRequest.type,
    { textDocument: { uri }, position: { line: 3, character: 18 }, ch: ';', options: FORMAT_OPTIONS });
  assert.deepEqual(typed, [edit(3, 2, 11, 'MYCOUNTER')]);
  await applyInEditor(server, uri, 3, typed);
  assert.deepEqual(await titles(3, 5), ['Add mycounter to the dictionary']);

  // Nothing on a reserved word, a number, a string or a comment.
  for (const [line, character] of [[0, 3], [3, 16], [2, 12], [2, 22], [4, 1]])
    assert.deepEqual(await titles(line, character), [], `${line}:${character}`);

  const [add] = await server.connection.sendRequest(lsp.CodeActionRequest.type, codeActionParams(uri, 3, 5));
  await server.connection.sendRequest(lsp.ExecuteCommandRequest.type, add.command);
  assert.match(fs.readFileSync(path.join(dir, 'words'), 'latin1'), /^mycounter\r$/m);
  assert.equal(server.applied.length, 1);
  const recased = server.applied[0].edit.changes[uri];
  assert.ok(recased.some((e) => e.range.start.line === 3 && e.newText === 'mycounter'));
  await applyInEditor(server, uri, 4, recased);
  // In the dictionary as it reads: Remove, and no Add of the same spelling.
  assert.deepEqual(await titles(3, 5), ['Remove mycounter from the dictionary']);
  await stopServer(server);
});

test('a selection that is not a word gets a message and changes nothing', async () => {
  const dir = makeWorkspace({ words: wordFile(WORDS) });
  const before = fs.readFileSync(path.join(dir, 'words'));
  const server = await startServer(dir);
  const uri = await openDocument(server, path.join(dir, 'a.pas'), 'x := my_var1 + a;');
  for (const word of ['my_var1', 'a', 'x'.repeat(65), 'caf\u00e9', 'two words']) {
    server.shown.length = 0;
    const result = await server.connection.sendRequest(lsp.ExecuteCommandRequest.type,
      { command: 'recase.addWord', arguments: [word, uri] });
    assert.equal(result, null);
    assert.equal(server.shown.length, 1, word);
    assert.match(server.shown[0].message, /is not a word/);
  }
  assert.deepEqual(fs.readFileSync(path.join(dir, 'words')), before);
  assert.equal(server.applied.length, 0);
  await stopServer(server);
});

test('a word file that cannot be written leaves the dictionary as it was', async () => {
  // Neither the named file's folder nor the current directory (kase's fallback) exists any
  // more, which stops a save even when the tests run as root.
  const dir = makeWorkspace({ 'dict/words': wordFile(WORDS) });
  const gone = makeWorkspace({});
  const server = await startServer(dir, { cwd: gone, initializationOptions: { words: path.join(dir, 'dict', 'words') } });
  const uri = await openDocument(server, path.join(dir, 'a.pas'), 'zebra + blockcount');
  // The words are read for the document when it opens: an answer shows that has happened.
  const before = await server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
    { textDocument: { uri }, options: FORMAT_OPTIONS });
  assert.equal(applyEdits('zebra + blockcount', before, 'utf-16'), 'ZEBRA + BlockCount');
  fs.rmSync(path.join(dir, 'dict'), { recursive: true });
  fs.rmSync(gone, { recursive: true });
  await server.connection.sendRequest(lsp.ExecuteCommandRequest.type,
    { command: 'recase.addWord', arguments: ['Zebra', uri] });
  assert.equal(server.shown.length, 1);
  assert.equal(server.shown[0].type, lsp.MessageType.Error);
  assert.equal(server.applied.length, 0);
  const actions = await server.connection.sendRequest(lsp.CodeActionRequest.type, codeActionParams(uri, 0, 1));
  assert.deepEqual(actions.map((a) => a.title), ['Add zebra to the dictionary']);
  // The words read before the file went away are still used.
  const edits = await server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
    { textDocument: { uri }, options: FORMAT_OPTIONS });
  assert.equal(applyEdits('zebra + blockcount', edits, 'utf-16'), 'ZEBRA + BlockCount');
  await stopServer(server);
});

test('WORDS changed on disk is used from the next request on', async () => {
  const dir = makeWorkspace({ words: wordFile(WORDS) });
  const server = await startServer(dir);
  const uri = await openDocument(server, path.join(dir, 'a.pas'), 'x := zebracount;');
  const format = () => server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
    { textDocument: { uri }, options: FORMAT_OPTIONS });
  assert.deepEqual(await format(), [edit(0, 0, 1, 'X'), edit(0, 5, 15, 'ZEBRACOUNT')]);
  // Same size, same second: only the inode tells the new file from the old one.
  fs.writeFileSync(path.join(dir, 'words.new'), wordFile(['ZebraCount']));
  fs.renameSync(path.join(dir, 'words.new'), path.join(dir, 'words'));
  assert.deepEqual(await format(), [edit(0, 0, 1, 'X'), edit(0, 5, 6, 'Z'), edit(0, 10, 11, 'C')]);
  fs.appendFileSync(path.join(dir, 'words'), 'Zebra\r\n');  // edited in place
  assert.deepEqual(await format(), [edit(0, 0, 1, 'X'), edit(0, 5, 6, 'Z'), edit(0, 10, 11, 'C')]);
  fs.writeFileSync(path.join(dir, 'words'), wordFile(['Zeb', 'Racount']));
  assert.deepEqual(await format(), [edit(0, 0, 1, 'X'), edit(0, 5, 6, 'Z'), edit(0, 8, 9, 'R')]);
  await stopServer(server);
});

test('settings come from the workspace folder before the current directory', async () => {
  const dir = makeWorkspace({ words: wordFile(['BlockCount']), 'KASE.CFG': 'RESERVEDWORDS=U\r\nIDENTIFIERS=C\r\n' });
  const elsewhere = makeWorkspace({ words: wordFile(['WriteLn']), 'KASE.CFG': 'RESERVEDWORDS=L\r\n' });
  const server = await startServer(dir, { cwd: elsewhere });
  const uri = await openDocument(server, path.join(dir, 'a.pas'), 'begin writeln(blockcount) end');
  const edits = await server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
    { textDocument: { uri }, options: FORMAT_OPTIONS });
  assert.equal(applyEdits('begin writeln(blockcount) end', edits, 'utf-16'), 'BEGIN Writeln(Blockcount) END');
  await stopServer(server);
});

test('each document takes the words nearest its own file', async () => {
  const dir = makeWorkspace({ words: wordFile(['BlockCount']), 'sub/deeper/words': wordFile(['BLOCKcount']) });
  const server = await startServer(dir);
  const format = async (uri, text) => applyEdits(text, await server.connection.sendRequest(
    lsp.DocumentFormattingRequest.type, { textDocument: { uri }, options: FORMAT_OPTIONS }), 'utf-16');
  const top = await openDocument(server, path.join(dir, 'a.pas'), 'blockcount');
  const deep = await openDocument(server, path.join(dir, 'sub', 'deeper', 'b.pas'), 'blockcount');
  const between = await openDocument(server, path.join(dir, 'sub', 'c.pas'), 'blockcount');
  assert.equal(await format(top, 'blockcount'), 'BlockCount');
  assert.equal(await format(deep, 'blockcount'), 'BLOCKcount');
  assert.equal(await format(between, 'blockcount'), 'BlockCount');
  // A word added in a document goes to that document's word file.
  await server.connection.sendRequest(lsp.ExecuteCommandRequest.type,
    { command: 'recase.addWord', arguments: ['Zebra', deep] });
  assert.equal(fs.readFileSync(path.join(dir, 'sub', 'deeper', 'words'), 'latin1'), wordFile(['BLOCKcount', 'Zebra']));
  assert.equal(fs.readFileSync(path.join(dir, 'words'), 'latin1'), wordFile(['BlockCount']));
  await stopServer(server);
});

test('initializationOptions name the settings files', async () => {
  const dir = makeWorkspace({ words: wordFile(['BlockCount']) });
  const other = makeWorkspace({ 'my-words': wordFile(['WriteLn']), 'my.cfg': 'IDENTIFIERS=D\r\nRESERVEDWORDS=U\r\n' });
  const server = await startServer(dir, {
    initializationOptions: { words: path.join(other, 'my-words'), config: path.join(other, 'my.cfg') },
  });
  const uri = await openDocument(server, path.join(dir, 'a.pas'), 'begin writeln(blockcount) end');
  const edits = await server.connection.sendRequest(lsp.DocumentFormattingRequest.type,
    { textDocument: { uri }, options: FORMAT_OPTIONS });
  assert.equal(applyEdits('begin writeln(blockcount) end', edits, 'utf-16'), 'BEGIN WriteLn(BLOCKCOUNT) END');
  // A word added goes to the named file.
  await server.connection.sendRequest(lsp.ExecuteCommandRequest.type,
    { command: 'recase.addWord', arguments: ['Zebra', uri] });
  assert.equal(fs.readFileSync(path.join(other, 'my-words'), 'latin1'), wordFile(['WriteLn', 'Zebra']));
  assert.equal(fs.readFileSync(path.join(dir, 'words'), 'latin1'), wordFile(['BlockCount']));
  await stopServer(server);
});
