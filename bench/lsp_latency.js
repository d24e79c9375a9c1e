'use strict';
// A scripted editor for recase --lsp: opens a large Pascal file, then types a blank at the end
// of one line after another and asks for onTypeFormatting each time, as an editor does on every
// trigger character. Prints the median and the 99th percentile of the request's round trip.
//
// usage: node lsp_latency.js RECASE WORDS SOURCE FIRST_LINE COUNT SAMPLES

const path = require('node:path');
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const lsp = require(path.join(__dirname, '..', 'tests', 'lsp', 'node_modules',
  'vscode-languageserver-protocol', 'node'));

async function main() {
  const [program, words, source, first, count, samples] = process.argv.slice(2);
  const firstLine = Number(first);
  const lineCount = Number(count);
  const sampleCount = Number(samples);
  const text = fs.readFileSync(source, 'utf8');
  const lines = text.split('\n');
  const child = spawn(program, ['--lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = lsp.createProtocolConnection(
    new lsp.StreamMessageReader(child.stdout), new lsp.StreamMessageWriter(child.stdin));
  connection.listen();
  const dir = path.dirname(source);
  await connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid, rootUri: pathToFileURL(dir).href, capabilities: {},
    initializationOptions: { words },
  });
  await connection.sendNotification(lsp.InitializedNotification.type, {});
  const uri = pathToFileURL(source).href;
  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'pascal', version: 1, text } });

  const times = [];
  const warmUp = 50;
  let version = 1;
  for (let i = 0; i < sampleCount + warmUp; i++) {
    const line = firstLine + (i % lineCount);
    const end = lines[line].length;
    lines[line] += ' ';
    await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: ++version },
      contentChanges: [{ range: { start: { line, character: end }, end: { line, character: end } }, text: ' ' }],
    });
    const start = process.hrtime.bigint();
    await connection.sendRequest(lsp.DocumentOnTypeFormattingRequest.type, {
      textDocument: { uri }, position: { line, character: end + 1 }, ch: ' ',
      options: { tabSize: 2, insertSpaces: true },
    });
    const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
    if (i >= warmUp) times.push(elapsed);
  }
  await connection.sendRequest(lsp.ShutdownRequest.type);
  await connection.sendNotification(lsp.ExitNotification.type);
  connection.dispose();
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(JSON.stringify({ samples: times.length, median_ms: at(0.5), p99_ms: at(0.99), max_ms: times[times.length - 1] }));
}

main().catch((e) => { console.error(e); process.exit(1); });
