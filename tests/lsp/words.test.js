'use strict';
// Writers of one word file at the same moment: two language servers adding words on one
// workspace, each change made under the lock that kase and recase --learn take too.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { lsp, makeWorkspace, wordFile, startServer, stopServer, openDocument } = require('./lsp_client');

const ROUNDS = 30;

// Two letters for a round: aa, ab, ... (a word is letters only).
function roundLetters(round) {
  return String.fromCharCode(97 + Math.floor(round / 26)) + String.fromCharCode(97 + (round % 26));
}

function addWord(server, uri, word) {
  return server.connection.sendRequest(lsp.ExecuteCommandRequest.type,
    { command: 'recase.addWord', arguments: [word, uri] });
}

test('two servers adding different words at the same moment lose none', async (t) => {
  const dir = makeWorkspace({ words: wordFile(['Begin']) });
  const servers = [await startServer(dir), await startServer(dir)];
  // A failed check must not leave the servers running.
  t.after(() => servers.forEach((server) => server.child.kill()));
  const uris = [];
  for (const [i, server] of servers.entries())
    uris.push(await openDocument(server, path.join(dir, `s${i}.pas`), 'begin end.'));
  const expected = ['Begin'];
  for (let round = 0; round < ROUNDS; round++) {
    const words = ['Alpha' + roundLetters(round), 'Bravo' + roundLetters(round)];
    expected.push(...words);
    // Both requests are on their way before either server answers.
    await Promise.all(servers.map((server, i) => addWord(server, uris[i], words[i])));
  }
  const inFile = fs.readFileSync(path.join(dir, 'words'), 'latin1').split('\r\n').filter((w) => w);
  assert.deepEqual([...inFile].sort(), [...expected].sort());
  for (const server of servers) {
    assert.deepEqual(server.shown, [], 'no change was refused');
    await stopServer(server);
  }
});
