#pragma once
// The language server's logic: takes one decoded message at a time, keeps the open documents,
// answers with protocol messages through a sink. No input or output of its own, so tests drive
// it message by message; server_loop.h puts it on standard input and output.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recase/lsp/case_engine.h"
#include "recase/lsp/document.h"
#include "recase/lsp/document_edits.h"
#include "recase/lsp/json_writer.h"
#include "recase/lsp/position_encoding.h"

namespace recase::lsp {

using Json = nlohmann::json;

// JSON-RPC and protocol error codes.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestCancelled = -32800,
};

inline constexpr const char* kAddWordCommand = "recase.addWord";
inline constexpr const char* kRemoveWordCommand = "recase.removeWord";

class MessageSink {
 public:
  using MessageWriter = std::function<void(JsonWriter&)>;

  virtual ~MessageSink() = default;
  virtual void Send(const Json& message) = 0;
  // A message too large to build as a tree first (a whole document's edits): `write` writes its
  // JSON text. It may be called more than once, and writes the same text each time. By default
  // the text is parsed and sent as a tree.
  virtual void SendWritten(const MessageWriter& write);
};

class LanguageServer {
 public:
  LanguageServer(EngineFactory& factory, MessageSink& sink) : factory_(factory), sink_(sink) {}

  // Handles one message: a request, a notification or a response to one of the server's own
  // requests. Anything malformed is answered (or logged) and otherwise ignored.
  void Handle(Json message);

  // A $/cancelRequest seen before the request it names was handled: that request is then
  // answered with RequestCancelled instead of being carried out.
  void NoteCancel(const Json& id);

  // Set once "exit" arrived: 0 when "shutdown" came first, else 1.
  std::optional<int> exit_code() const { return exit_code_; }
  bool shut_down() const { return state_ == State::kShutDown; }
  PositionEncoding encoding() const { return encoding_; }

 private:
  enum class State { kUninitialized, kRunning, kShutDown };
  struct Reply {
    Json result;
    int error_code = 0;
    std::string error_message = {};
    // Set for edits: the result is then the edits that turn `document`'s lines into `recased`.
    const Document* document = nullptr;
    RecasedLines recased = {};
  };
  static Reply Error(int code, std::string message) { return {Json(), code, std::move(message)}; }

  void HandleRequest(const Json& id, const std::string& method, const Json& params);
  void HandleNotification(const std::string& method, Json& params);
  void HandleResponse(const Json& message);

  Reply Initialize(const Json& params);
  Reply Formatting(const Json& params);
  Reply RangeFormatting(const Json& params);
  Reply OnTypeFormatting(const Json& params);
  Reply CodeAction(const Json& params);
  Reply ExecuteCommand(const Json& params);

  // Both take the text out of `params` rather than copy it.
  void DidOpen(Json& params);
  void DidChange(Json& params);
  void DidClose(const Json& params);

  // The document a request's params.textDocument.uri names, or null.
  Document* FindDocument(const Json& params);

  struct Engine {
    std::unique_ptr<CaseEngine> engine;  // null when it could not start
    std::string failure;                 // why not
  };
  // The engine for the document at `uri` (which may be empty or not open): the one its settings
  // files give, opened the first time they are met.
  Engine& EngineFor(const std::string& uri);
  // The state the tokenizer is in at the start of `line`, from the document's known states.
  LineState StateAtLine(Document& document, std::size_t line);
  // Lines first..last re-cased, keeping only changes to bytes from..to of the text.
  RecasedLines RecaseLines(Document& document, std::size_t first, std::size_t last,
                           std::size_t from, std::size_t to);
  // The reply to a formatting request: the edits that re-case those lines.
  Reply EditsReply(Document& document, std::size_t first, std::size_t last, std::size_t from,
                   std::size_t to);

  void SendResponse(const Json& id, const Reply& reply);
  void SendNotification(const std::string& method, Json params);
  void Log(int type, const std::string& text);
  void ShowMessage(int type, const std::string& text);

  EngineFactory& factory_;
  MessageSink& sink_;
  State state_ = State::kUninitialized;
  std::optional<int> exit_code_;
  PositionEncoding encoding_ = PositionEncoding::kUtf16;
  EngineLocation workspace_;               // from initialize; each document adds its own URI
  std::map<std::string, Engine> engines_;  // by the key of their settings files
  std::map<std::string, std::string> engine_keys_;  // an open document's URI: its engine's key
  CaseEngine* engine_ = nullptr;                    // the engine of the request being handled
  std::map<std::string, Document> documents_;
  std::set<std::string> cancelled_;  // ids as their JSON text
  int64_t next_request_id_ = 1;
};

}  // namespace recase::lsp
