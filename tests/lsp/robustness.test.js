'use strict';
// recase --lsp against what a broken or vanishing client sends: bytes written by hand, so the
// server sees exactly the malformed frames, early requests and cancels of each case.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { makeWorkspace, wordFile, spawnServer } = require('./lsp_client');

const TIMEOUT_MS = 10000;

function frame(body) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
}

const request = (id, method, params = {}) => frame({ jsonrpc: '2.0', id, method, params });
const notification = (method, params = {}) => frame({ jsonrpc: '2.0', method, params });

// A server whose standard output is read frame by frame; every byte on it must be a frame
// holding JSON, else the test fails.
function rawServer(dir) {
  const server = spawnServer(dir);
  const messages = [];
  let pending = Buffer.alloc(0);
  let waiters = [];
  server.child.stdout.on('data', (data) => {
    pending = Buffer.concat([pending, data]);
    for (;;) {
      const headerEnd = pending.indexOf('\r\n\r\n');
      if (headerEnd < 0) return;
      const match = /^Content-Length: (\d+)$/.exec(pending.subarray(0, headerEnd).toString());
      assert.ok(match, 'standard output holds something other than a frame: ' + pending.toString());
      const length = Number(match[1]);
      if (pending.length < headerEnd + 4 + length) return;
      messages.push(JSON.parse(pending.subarray(headerEnd + 4, headerEnd + 4 + length).toString()));
      pending = pending.subarray(headerEnd + 4 + length);
      waiters = waiters.filter((w) => !w());
    }
  });
  server.send = (...buffers) => server.child.stdin.write(Buffer.concat(buffers));
  // The first message that satisfies `predicate`, waiting for it if need be.
  server.waitFor = (predicate) => new Promise((resolve, reject) => {
    const check = () => {
      const found = messages.find(predicate);
      if (found) resolve(found);
      return found !== undefined;
    };
    if (check()) return;
    waiters.push(check);
    setTimeout(() => reject(new Error('no such message; got ' + JSON.stringify(messages))), TIMEOUT_MS).unref();
  });
  server.response = (id) => server.waitFor((m) => m.id === id && !('method' in m));
  server.exitedWithin = () => Promise.race([
    server.exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error('the server hangs')), TIMEOUT_MS).unref()),
  ]);
  return server;
}

function workspace() {
  return makeWorkspace({ words: wordFile(['WriteLn']) });
}

function initialize(id, dir) {
  return request(id, 'initialize', { processId: null, rootUri: pathToFileURL(dir).href, capabilities: {} });
}

test('malformed JSON is answered with ParseError and the server goes on', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  const deep = '['.repeat(1000000) + ']'.repeat(1000000);
  s.send(frame('{"jsonrpc": "2.0", "id": 1, "method": '), frame('\xff\xfe not json'),
    frame(`{"jsonrpc": "2.0", "id": 9, "method": "initialize", "params": ${deep}}`), initialize(2, dir));
  const parseErrors = await s.waitFor((m) => m.id === null);
  assert.equal(parseErrors.error.code, -32700);
  await s.waitFor((m) => m.id === null && /nested too deeply/.test(m.error.message));
  assert.ok((await s.response(2)).result.capabilities);
  s.send(request(3, 'shutdown'), notification('exit'));
  assert.equal((await s.exitedWithin()).code, 0);
});

test('broken frames are skipped and logged on standard error', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  s.send(Buffer.from('Content-Length: lots\r\n\r\n'), Buffer.from('X-Other: 1\r\n\r\n'), initialize(1, dir));
  assert.ok((await s.response(1)).result);
  s.send(request(2, 'shutdown'), notification('exit'));
  assert.equal((await s.exitedWithin()).code, 0);
  assert.match(s.stderr, /Content-Length is not a number/);
  assert.match(s.stderr, /without Content-Length/);
});

test('requests before initialize, unknown methods, requests after shutdown', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  s.send(request(1, 'textDocument/formatting', { textDocument: { uri: 'file:///x.pas' } }),
    notification('textDocument/didOpen', { textDocument: { uri: 'file:///x.pas', text: 'writeln' } }),
    initialize(2, dir), notification('initialized'),
    request(3, 'textDocument/formatting', { textDocument: { uri: 'file:///x.pas' } }),
    request(4, 'textDocument/definition', { textDocument: { uri: 'file:///x.pas' }, position: { line: 0, character: 0 } }),
    notification('workspace/didChangeWatchedFiles', { changes: [] }),
    request(5, 'shutdown'),
    request(6, 'textDocument/formatting', { textDocument: { uri: 'file:///x.pas' } }));
  assert.equal((await s.response(1)).error.code, -32002);
  assert.equal((await s.response(3)).error.code, -32602);  // its didOpen came too early to count
  assert.equal((await s.response(4)).error.code, -32601);
  assert.equal((await s.response(5)).result, null);
  assert.equal((await s.response(6)).error.code, -32600);
  s.send(notification('exit'));
  assert.equal((await s.exitedWithin()).code, 0);
});

test('a request cancelled while it waited is answered with RequestCancelled', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  const uri = pathToFileURL(path.join(dir, 'a.pas')).href;
  s.send(initialize(1, dir), notification('initialized'),
    notification('textDocument/didOpen', { textDocument: { uri, languageId: 'pascal', version: 1, text: 'writeln' } }));
  await s.response(1);
  // One write: the cancel is read before the request it names is handled.
  s.send(request(2, 'textDocument/formatting', { textDocument: { uri }, options: {} }),
    notification('$/cancelRequest', { id: 2 }),
    request(3, 'textDocument/formatting', { textDocument: { uri }, options: {} }));
  assert.equal((await s.response(2)).error.code, -32800);
  assert.equal((await s.response(3)).result.length, 2);  // W and L of WriteLn
  s.send(request(4, 'shutdown'), notification('exit'));
  assert.equal((await s.exitedWithin()).code, 0);
});

test('exit without shutdown ends with 1', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  s.send(initialize(1, dir));
  await s.response(1);
  s.send(notification('exit'));
  assert.deepEqual(await s.exitedWithin(), { code: 1, signal: null });
});

test('a client that closes the connection ends the server with 1', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  s.send(initialize(1, dir), Buffer.from('Content-Length: 100\r\n\r\n{"half'));
  await s.response(1);
  s.child.stdin.end();
  assert.deepEqual(await s.exitedWithin(), { code: 1, signal: null });
  assert.match(s.stderr, /closed the connection/);
});

test('a client that stops reading ends the server without a crash', async () => {
  const dir = workspace();
  const s = rawServer(dir);
  s.send(initialize(1, dir));
  await s.response(1);
  s.child.stdout.destroy();
  s.send(request(2, 'textDocument/definition'));
  assert.deepEqual(await s.exitedWithin(), { code: 1, signal: null });
});

test('only protocol messages on standard output, even with no word file anywhere', async () => {
  const dir = makeWorkspace({ 'KASE.CFG': 'NOSUCHSETTING\r\n' });
  const s = rawServer(dir);
  s.send(initialize(1, dir), notification('initialized'), request(2, 'shutdown'), notification('exit'));
  await s.exitedWithin();
  assert.ok((await s.response(1)).result);
  // Every byte on standard output was a frame: rawServer would have failed otherwise.
});
