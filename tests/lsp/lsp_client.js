'use strict';
// Starts `recase --lsp` in a scratch workspace and talks to it through the reference client
// library, or byte by byte for the cases that library would never send.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const lsp = require('vscode-languageserver-protocol/node');

const program = process.env.RECASE_PROGRAM;
if (!program) throw new Error('RECASE_PROGRAM must name the recase program');

// A fresh folder holding `files` (name -> contents); the word file's lines end in CR LF.
function makeWorkspace(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'recase-lsp-'));
  for (const [name, contents] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), contents);
  }
  return dir;
}

function wordFile(words) {
  return words.map((w) => w + '\r\n').join('');
}

function spawnServer(cwd) {
  const child = spawn(program, ['--lsp'], { cwd, stdio: ['pipe', 'pipe', 'pipe'] });
  const result = { child, stderr: '' };
  child.stderr.on('data', (d) => { result.stderr += d; });
  result.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return result;
}

// Starts the server on `workspace` and initializes it. Returns the connection and what the
// server sent on its own: shown messages, log lines, applyEdit requests (all applied).
async function startServer(workspace, { encodings, initializationOptions, cwd } = {}) {
  const server = spawnServer(cwd || workspace);
  const connection = lsp.createProtocolConnection(
    new lsp.StreamMessageReader(server.child.stdout),
    new lsp.StreamMessageWriter(server.child.stdin));
  const shown = [];
  const logs = [];
  const applied = [];
  connection.onNotification(lsp.ShowMessageNotification.type, (p) => shown.push(p));
  connection.onNotification(lsp.LogMessageNotification.type, (p) => logs.push(p));
  connection.onRequest(lsp.ApplyWorkspaceEditRequest.type, (p) => {
    applied.push(p);
    return { applied: true };
  });
  connection.listen();
  const uri = pathToFileURL(workspace).href;
  const capabilities = encodings ? { general: { positionEncodings: encodings } } : {};
  const init = await connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid,
    rootUri: uri,
    workspaceFolders: [{ uri, name: 'w' }],
    capabilities,
    initializationOptions,
  });
  await connection.sendNotification(lsp.InitializedNotification.type, {});
  return { ...server, connection, init, shown, logs, applied };
}

async function stopServer(server) {
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  const exit = await server.exited;
  server.connection.dispose();
  return exit;
}

function fileUri(file) {
  return pathToFileURL(file).href;
}

async function openDocument(server, file, text) {
  const uri = fileUri(file);
  await server.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'pascal', version: 1, text },
  });
  return uri;
}

// Lines of `text` with the offsets where they start, split as the protocol splits them.
function splitLines(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\n' || (c === '\r' && text[i + 1] !== '\n')) starts.push(i + 1);
  }
  return starts;
}

// The string offset of a protocol position in `text`, counting characters in `encoding`.
function offsetOf(text, position, encoding) {
  const starts = splitLines(text);
  if (position.line >= starts.length) return text.length;
  const start = starts[position.line];
  let end = position.line + 1 < starts.length ? starts[position.line + 1] : text.length;
  while (end > start && (text[end - 1] === '\n' || text[end - 1] === '\r')) end--;
  const line = text.slice(start, end);
  if (encoding !== 'utf-8') return start + Math.min(position.character, line.length);
  let bytes = 0;
  let i = 0;
  for (const ch of line) {
    if (bytes >= position.character) break;
    bytes += Buffer.byteLength(ch);
    i += ch.length;
  }
  return start + i;
}

// `text` with the edits applied, as an editor applies them (all against the original text).
function applyEdits(text, edits, encoding) {
  const located = edits.map((e) => ({
    from: offsetOf(text, e.range.start, encoding),
    to: offsetOf(text, e.range.end, encoding),
    newText: e.newText,
  }));
  located.sort((a, b) => b.from - a.from);
  for (const e of located) text = text.slice(0, e.from) + e.newText + text.slice(e.to);
  return text;
}

// What `recase` writes for `text` given on standard input, run in `cwd`.
function recaseFilter(text, cwd) {
  const run = spawnSync(program, [], { cwd, input: text, maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error('recase failed: ' + run.stderr);
  return run.stdout.toString();
}

function edit(line, from, to, newText) {
  return { range: { start: { line, character: from }, end: { line, character: to } }, newText };
}

module.exports = {
  lsp, program, makeWorkspace, wordFile, spawnServer, startServer, stopServer, fileUri,
  openDocument, applyEdits, recaseFilter, edit,
};
