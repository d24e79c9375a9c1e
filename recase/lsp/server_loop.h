#pragma once
// Puts the language server on file descriptors: reads framed messages, hands them to the server
// one at a time, writes its answers framed.

#include "recase/lsp/case_engine.h"

namespace recase::lsp {

// Serves until "exit" arrives or the client goes away (its input ends or the output can no
// longer be written). Returns the process exit code: 0 after shutdown and exit, else 1.
int ServeLanguageProtocol(int in_fd, int out_fd, EngineFactory& factory);

// The same on standard input and output. Standard output is kept for protocol messages alone:
// descriptor 1 is pointed at standard error while the server runs, so a stray write from any
// library can never corrupt the stream.
int ServeLanguageProtocolOnStdio(EngineFactory& factory);

}  // namespace recase::lsp
