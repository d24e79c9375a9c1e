#include "recase/lsp/language_server.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace recase::lsp {

namespace {

// Message types of window/showMessage and window/logMessage.
constexpr int kMessageError = 1;
constexpr int kMessageWarning = 2;
constexpr int kMessageInfo = 3;

// The characters that end an identifier, and the line end: typing one re-cases the line.
constexpr const char* kFirstTrigger = " ";
// Enter as "\r" too: Emacs in a terminal reads the key so, and eglot asks with the key read.
constexpr const char* kMoreTriggers[] = {";", "(", ")", ",", ".", ":", "=",  "[",
                                         "]", "+", "-", "*", "/", "^", "\n", "\r"};

const Json* Field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> StringField(const Json& object, std::string_view key) {
  const Json* value = Field(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The string at `key`, moved out of `object`: a document's text is not copied.
std::optional<std::string> TakeStringField(Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
}

std::optional<std::size_t> CountField(const Json& object, std::string_view key) {
  const Json* value = Field(object, key);
  if (value == nullptr || !value->is_number_integer() || value->get<int64_t>() < 0)
    return std::nullopt;
  return static_cast<std::size_t>(value->get<int64_t>());
}

std::optional<Position> PositionField(const Json& object, std::string_view key) {
  const Json* value = Field(object, key);
  if (value == nullptr) return std::nullopt;
  std::optional<std::size_t> line = CountField(*value, "line");
  std::optional<std::size_t> character = CountField(*value, "character");
  if (!line || !character) return std::nullopt;
  return Position{*line, *character};
}

std::optional<Range> RangeField(const Json& object, std::string_view key) {
  const Json* value = Field(object, key);
  if (value == nullptr) return std::nullopt;
  std::optional<Position> start = PositionField(*value, "start");
  std::optional<Position> end = PositionField(*value, "end");
  if (!start || !end) return std::nullopt;
  return Range{*start, *end};
}

std::optional<std::string> DocumentUri(const Json& params) {
  const Json* document = Field(params, "textDocument");
  return document == nullptr ? std::nullopt : StringField(*document, "uri");
}

bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Notes the spelling before the edits of each identifier of the line `original` they change into
// `after`'s.
void NoteRecasedIdentifiers(TypedSpellings& typed, std::string_view original,
                            std::string_view after) {
  for (std::size_t i = 0; i < original.size();) {
    if (!IsIdentifierByte(original[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < original.size() && IsIdentifierByte(original[j]))
      ++j;
    typed.NoteRecased(original.substr(i, j - i), after.substr(i, j - i));
    i = j;
  }
}

std::string IdText(const Json& id) {
  return id.dump();
}

}  // namespace

void MessageSink::SendWritten(const MessageWriter& write) {
  StringTextSink text;
  {
    JsonWriter out(text);
    write(out);
  }
  Send(Json::parse(text.text(), nullptr, /*allow_exceptions=*/false));
}

void LanguageServer::Handle(Json message) {
  if (!message.is_object()) {
    SendResponse(nullptr, Error(kInvalidRequest, "a message must be a JSON object"));
    return;
  }
  const Json* method = Field(message, "method");
  const Json* id = Field(message, "id");
  bool valid_id = id != nullptr && (id->is_string() || id->is_number_integer());
  if (method == nullptr) {
    if (valid_id && (Field(message, "result") != nullptr || Field(message, "error") != nullptr))
      HandleResponse(message);
    else
      SendResponse(valid_id ? *id : Json(), Error(kInvalidRequest, "a message without a method"));
    return;
  }
  if (!method->is_string() || (id != nullptr && !valid_id)) {
    SendResponse(valid_id ? *id : Json(), Error(kInvalidRequest, "malformed method or id"));
    return;
  }
  static const Json kNoParams = Json::object();
  const Json* params_field = Field(message, "params");
  const std::string name = method->get<std::string>();
  if (id != nullptr) {
    HandleRequest(*id, name, params_field != nullptr ? *params_field : kNoParams);
    return;
  }
  Json params = params_field != nullptr ? std::move(message["params"]) : Json::object();
  HandleNotification(name, params);
}

void LanguageServer::NoteCancel(const Json& id) {
  if (id.is_string() || id.is_number_integer()) cancelled_.insert(IdText(id));
}

void LanguageServer::HandleRequest(const Json& id, const std::string& method, const Json& params) {
  if (cancelled_.erase(IdText(id)) > 0) {
    SendResponse(id, Error(kRequestCancelled, "cancelled"));
    return;
  }
  if (state_ == State::kUninitialized && method != "initialize") {
    SendResponse(id, Error(kServerNotInitialized, "the server is not initialized yet"));
    return;
  }
  if (state_ == State::kShutDown) {
    SendResponse(id, Error(kInvalidRequest, "the server is shut down"));
    return;
  }
  if (method == "initialize") {
    if (state_ != State::kUninitialized) {
      SendResponse(id, Error(kInvalidRequest, "initialize may be sent only once"));
      return;
    }
    SendResponse(id, Initialize(params));
    return;
  }
  if (method == "shutdown") {
    state_ = State::kShutDown;
    SendResponse(id, Reply{});
    return;
  }
  using Handler = Reply (LanguageServer::*)(const Json&);
  static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
      {"textDocument/formatting", &LanguageServer::Formatting},
      {"textDocument/rangeFormatting", &LanguageServer::RangeFormatting},
      {"textDocument/onTypeFormatting", &LanguageServer::OnTypeFormatting},
      {"textDocument/codeAction", &LanguageServer::CodeAction},
      {"workspace/executeCommand", &LanguageServer::ExecuteCommand},
  };
  for (const auto& [name, handler] : kHandlers) {
    if (name != method) continue;
    // The engine of the document the request is about: a command names it after the word.
    std::string uri = DocumentUri(params).value_or("");
    if (const Json* arguments = Field(params, "arguments");
        arguments != nullptr && arguments->is_array() && arguments->size() > 1 &&
        (*arguments)[1].is_string())
      uri = (*arguments)[1].get<std::string>();
    Engine& engine = EngineFor(uri);
    if (engine.engine == nullptr) {
      SendResponse(id, Error(kInternalError, "the case engine could not start: " + engine.failure));
      return;
    }
    engine_ = engine.engine.get();
    std::string reloaded = engine_->ReloadIfChanged();
    if (!reloaded.empty()) Log(kMessageInfo, reloaded);
    SendResponse(id, (this->*handler)(params));
    return;
  }
  SendResponse(id, Error(kMethodNotFound, "unknown method " + method));
}

void LanguageServer::HandleNotification(const std::string& method, Json& params) {
  if (method == "exit") {
    exit_code_ = state_ == State::kShutDown ? 0 : 1;
    return;
  }
  if (method == "$/cancelRequest") {
    // The request it names was handled before this point (it came earlier); only a note taken
    // while it waited is left to drop.
    if (const Json* id = Field(params, "id")) cancelled_.erase(IdText(*id));
    return;
  }
  if (state_ != State::kRunning) return;  // notifications before initialize are dropped
  if (method == "textDocument/didOpen")
    DidOpen(params);
  else if (method == "textDocument/didChange")
    DidChange(params);
  else if (method == "textDocument/didClose")
    DidClose(params);
  // Everything else ("initialized", didSave, settings, $/ notifications) needs nothing.
}

void LanguageServer::HandleResponse(const Json& message) {
  const Json* error = Field(message, "error");
  if (error != nullptr) {
    Log(kMessageWarning, "the editor refused a request of the server: " + error->dump());
    return;
  }
  const Json* result = Field(message, "result");
  const Json* applied = result != nullptr ? Field(*result, "applied") : nullptr;
  if (applied != nullptr && applied->is_boolean() && !applied->get<bool>())
    Log(kMessageWarning, "the editor did not apply the re-casing edits");
}

LanguageServer::Reply LanguageServer::Initialize(const Json& params) {
  const Json* general =
      Field(params, "capabilities") ? Field(*Field(params, "capabilities"), "general") : nullptr;
  const Json* encodings = general ? Field(*general, "positionEncodings") : nullptr;
  encoding_ = PositionEncoding::kUtf16;
  if (encodings != nullptr && encodings->is_array() &&
      std::find(encodings->begin(), encodings->end(), "utf-8") != encodings->end())
    encoding_ = PositionEncoding::kUtf8;

  EngineLocation& location = workspace_;
  if (const Json* folders = Field(params, "workspaceFolders");
      folders != nullptr && folders->is_array() && !folders->empty()) {
    if (auto uri = StringField(folders->front(), "uri")) location.workspace_folder = *uri;
  } else if (auto root = StringField(params, "rootUri")) {
    location.workspace_folder = *root;
  } else if (auto path = StringField(params, "rootPath")) {
    location.workspace_folder = *path;
  }
  if (const Json* options = Field(params, "initializationOptions")) {
    location.config_file = StringField(*options, "config").value_or("");
    location.words_file = StringField(*options, "words").value_or("");
  }
  state_ = State::kRunning;

  Json more_triggers = Json::array();
  for (const char* trigger : kMoreTriggers)
    more_triggers.push_back(trigger);
  Json capabilities = {
      {"positionEncoding", encoding_ == PositionEncoding::kUtf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
      {"documentFormattingProvider", true},
      {"documentRangeFormattingProvider", true},
      {"documentOnTypeFormattingProvider",
       {{"firstTriggerCharacter", kFirstTrigger}, {"moreTriggerCharacter", more_triggers}}},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"executeCommandProvider", {{"commands", {kAddWordCommand, kRemoveWordCommand}}}},
  };
  return {Json{{"capabilities", capabilities}, {"serverInfo", {{"name", "recase"}}}}};
}

LanguageServer::Engine& LanguageServer::EngineFor(const std::string& uri) {
  std::string key;
  if (auto known = engine_keys_.find(uri); known != engine_keys_.end()) {
    key = known->second;
  } else {
    EngineLocation location = workspace_;
    location.document = uri;
    key = factory_.KeyOf(location);
    if (documents_.contains(uri)) engine_keys_[uri] = key;
  }
  auto [it, inserted] = engines_.try_emplace(key);
  if (inserted) {
    EngineLocation location = workspace_;
    location.document = uri;
    OpenedEngine opened = factory_.Open(location);
    it->second.engine = std::move(opened.engine);
    if (it->second.engine == nullptr) it->second.failure = opened.log;
    if (!opened.log.empty()) Log(it->second.engine ? kMessageInfo : kMessageError, opened.log);
  }
  return it->second;
}

Document* LanguageServer::FindDocument(const Json& params) {
  std::optional<std::string> uri = DocumentUri(params);
  if (!uri) return nullptr;
  auto it = documents_.find(*uri);
  return it == documents_.end() ? nullptr : &it->second;
}

void LanguageServer::DidOpen(Json& params) {
  std::optional<std::string> uri = DocumentUri(params);
  std::optional<std::string> text = Field(params, "textDocument")
                                        ? TakeStringField(params["textDocument"], "text")
                                        : std::nullopt;
  if (!uri || !text) {
    Log(kMessageError, "didOpen without a uri or text");
    return;
  }
  documents_.insert_or_assign(*uri, Document(std::move(*text)));
  // Its settings are looked for now, next to its file, and kept while it is open.
  engine_keys_.erase(*uri);
  EngineFor(*uri);
}

void LanguageServer::DidChange(Json& params) {
  Document* document = FindDocument(params);
  Json* changes = Field(params, "contentChanges") ? &params["contentChanges"] : nullptr;
  if (document == nullptr || changes == nullptr || !changes->is_array()) {
    Log(kMessageError, "didChange for a document that is not open, or without changes");
    return;
  }
  for (Json& change : *changes) {
    std::optional<std::string> text = TakeStringField(change, "text");
    if (!text) {
      Log(kMessageError, "a content change without text");
      continue;
    }
    if (Field(change, "range") == nullptr) {
      document->ReplaceAll(std::move(*text));
      continue;
    }
    std::optional<Range> range = RangeField(change, "range");
    if (!range) {
      Log(kMessageError, "a content change with a malformed range");
      continue;
    }
    std::size_t from = document->OffsetOf(range->start, encoding_);
    std::size_t to = document->OffsetOf(range->end, encoding_);
    if (to < from) std::swap(from, to);
    document->Replace(from, to, *text);
  }
}

void LanguageServer::DidClose(const Json& params) {
  if (std::optional<std::string> uri = DocumentUri(params)) {
    documents_.erase(*uri);
    engine_keys_.erase(*uri);
  }
}

LineState LanguageServer::StateAtLine(Document& document, std::size_t line) {
  if (document.known_states().empty()) document.AppendKnownState(0);
  while (document.known_states().size() <= line) {
    std::size_t known = document.known_states().size();
    document.AppendKnownState(
        engine_->NextLineState(document.Line(known - 1), document.known_states()[known - 1]));
  }
  return document.known_states()[line];
}

RecasedLines LanguageServer::RecaseLines(Document& document, std::size_t first, std::size_t last,
                                         std::size_t from, std::size_t to) {
  RecasedLines out;
  last = std::min(last, document.line_count() - 1);
  out.first_line = std::min(first, last);
  if (first > last) return out;
  LineState state = StateAtLine(document, first);
  const std::size_t base = document.LineStart(first);
  out.text.assign(document.text(), base,
                  document.LineStart(last) + document.Line(last).size() - base);
  std::string recased;
  // What the whole text keeps as written, read only once a line would change.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> kept;
  for (std::size_t line = first; line <= last; ++line) {
    std::string_view original = document.Line(line);
    recased.assign(original);
    LineState next = engine_->RecaseLine(recased, state);
    // Walking down the text, the states found on the way are kept for the next request.
    if (document.known_states().size() == line + 1) document.AppendKnownState(next);
    state = next;
    if (recased == original) continue;
    std::size_t start = document.LineStart(line);
    if (!kept) kept = engine_->KeptRanges(document.text());
    auto range = std::lower_bound(kept->begin(), kept->end(), start,
                                  [](const auto& r, std::size_t at) { return r.second <= at; });
    for (; range != kept->end() && range->first < start + original.size(); ++range) {
      const std::size_t lo = std::max(range->first, start) - start;
      const std::size_t hi = std::min(range->second, start + original.size()) - start;
      recased.replace(lo, hi - lo, original.substr(lo, hi - lo));
    }
    std::size_t lo = from > start ? from - start : 0;
    std::size_t hi = std::min(original.size(), to > start ? to - start : 0);
    if (lo >= hi || recased.compare(lo, hi - lo, original.substr(lo, hi - lo)) == 0) continue;
    out.changed = true;
    char* after = out.text.data() + (start - base);
    recased.copy(after + lo, hi - lo, lo);
    NoteRecasedIdentifiers(document.typed_spellings(), original,
                           std::string_view(after, original.size()));
  }
  return out;
}

LanguageServer::Reply LanguageServer::EditsReply(Document& document, std::size_t first,
                                                 std::size_t last, std::size_t from,
                                                 std::size_t to) {
  Reply reply;
  reply.document = &document;
  reply.recased = RecaseLines(document, first, last, from, to);
  return reply;
}

LanguageServer::Reply LanguageServer::Formatting(const Json& params) {
  Document* document = FindDocument(params);
  if (document == nullptr) return Error(kInvalidParams, "the document is not open");
  return EditsReply(*document, 0, document->line_count() - 1, 0, document->text().size());
}

LanguageServer::Reply LanguageServer::RangeFormatting(const Json& params) {
  Document* document = FindDocument(params);
  std::optional<Range> range = RangeField(params, "range");
  if (document == nullptr || !range)
    return Error(kInvalidParams, "the document is not open, or no range");
  std::size_t from = document->OffsetOf(range->start, encoding_);
  std::size_t to = document->OffsetOf(range->end, encoding_);
  if (to < from) std::swap(from, to);
  return EditsReply(*document, document->LineOfOffset(from), document->LineOfOffset(to), from, to);
}

LanguageServer::Reply LanguageServer::OnTypeFormatting(const Json& params) {
  Document* document = FindDocument(params);
  std::optional<Position> position = PositionField(params, "position");
  std::optional<std::string> typed = StringField(params, "ch");
  if (document == nullptr || !position || !typed)
    return Error(kInvalidParams, "the document is not open, or no position or character");
  std::size_t line = document->LineOfOffset(document->OffsetOf(*position, encoding_));
  // A line end re-cases the line just left as well, as the IDE's editor does.
  bool line_end = *typed == "\n" || *typed == "\r" || *typed == "\r\n";
  std::size_t first = line_end && line > 0 ? line - 1 : line;
  return EditsReply(*document, first, line, 0, document->text().size());
}

LanguageServer::Reply LanguageServer::CodeAction(const Json& params) {
  Document* document = FindDocument(params);
  std::optional<Range> range = RangeField(params, "range");
  std::optional<std::string> uri = DocumentUri(params);
  if (document == nullptr || !range) return Error(kInvalidParams, "the document is not open");
  Json actions = Json::array();
  std::size_t from = document->OffsetOf(range->start, encoding_);
  std::size_t to = document->OffsetOf(range->end, encoding_);
  if (to < from) std::swap(from, to);
  std::size_t line = document->LineOfOffset(from);
  if (document->LineOfOffset(to) != line) return {actions};  // a selection across lines
  std::string_view content = document->Line(line);
  std::size_t start = document->LineStart(line);
  std::size_t lo = std::min(from - start, content.size());
  std::size_t hi = std::min(to - start, content.size());
  // The identifier the cursor is in or right behind, or the selection lies in, as the tokenizer
  // classes the line: nothing is offered on reserved words, numbers, strings or comments.
  std::optional<std::pair<std::size_t, std::size_t>> identifier;
  for (const auto& range : engine_->IdentifierRanges(content, StateAtLine(*document, line))) {
    if (range.first <= lo && hi <= range.second) {
      identifier = range;
      break;
    }
  }
  if (!identifier) return {actions};
  std::string_view whole =
      content.substr(identifier->first, identifier->second - identifier->first);
  // A whole identifier is offered in the spelling the user typed, before the server re-cased it.
  std::string word = lo == hi || (lo == identifier->first && hi == identifier->second)
                         ? document->typed_spellings().TypedFor(whole)
                         : std::string(content.substr(lo, hi - lo));
  auto action = [&](const std::string& title, const char* command, const std::string& argument) {
    return Json{
        {"title", title},
        {"kind", "quickfix"},
        {"command", {{"title", title}, {"command", command}, {"arguments", {argument, *uri}}}}};
  };
  std::optional<std::string> stored = engine_->FindWord(word);
  if (!stored || *stored != word)
    actions.push_back(action("Add " + word + " to the dictionary", kAddWordCommand, word));
  if (stored)
    actions.push_back(
        action("Remove " + *stored + " from the dictionary", kRemoveWordCommand, *stored));
  return {actions};
}

LanguageServer::Reply LanguageServer::ExecuteCommand(const Json& params) {
  std::optional<std::string> command = StringField(params, "command");
  const Json* arguments = Field(params, "arguments");
  bool adding = command == kAddWordCommand;
  if (!command || (!adding && *command != kRemoveWordCommand))
    return Error(kInvalidParams, "unknown command");
  if (arguments == nullptr || !arguments->is_array() || arguments->empty() ||
      !arguments->front().is_string())
    return Error(kInvalidParams, "the command needs the word as its first argument");
  std::string word = arguments->front().get<std::string>();
  WordChange change = adding ? engine_->AddWord(word) : engine_->RemoveWord(word);
  switch (change.status) {
    case WordChangeStatus::kNotAWord:
      ShowMessage(kMessageWarning, "\"" + word +
                                       "\" is not a word: a dictionary word is 2 to 64 letters "
                                       "A to Z. The dictionary is unchanged.");
      return {};
    case WordChangeStatus::kListFull:
    case WordChangeStatus::kSaveFailed:
      ShowMessage(kMessageError, change.detail);
      return {};
    case WordChangeStatus::kUnchanged:
      ShowMessage(kMessageInfo, change.detail);
      return {};
    case WordChangeStatus::kChanged:
      break;
  }
  Log(kMessageInfo, change.detail);
  std::string uri = arguments->size() > 1 && (*arguments)[1].is_string()
                        ? (*arguments)[1].get<std::string>()
                        : "";
  auto it = documents_.find(uri);
  if (it != documents_.end()) {
    const Document& document = it->second;
    RecasedLines recased =
        RecaseLines(it->second, 0, document.line_count() - 1, 0, document.text().size());
    if (recased.changed) {
      const int64_t id = next_request_id_++;
      sink_.SendWritten([&](JsonWriter& out) {
        out.Raw(R"({"jsonrpc":"2.0","id":)").Number(static_cast<uint64_t>(id));
        out.Raw(R"(,"method":"workspace/applyEdit","params":{"label":)");
        out.String("Re-case after the dictionary changed").Raw(R"(,"edit":{"changes":{)");
        out.String(uri).Raw(":");
        WriteEdits(out, document, recased, encoding_);
        out.Raw("}}}}");
      });
    }
  }
  return {};
}

void LanguageServer::SendResponse(const Json& id, const Reply& reply) {
  if (reply.document != nullptr) {
    sink_.SendWritten([&](JsonWriter& out) {
      out.Raw(R"({"jsonrpc":"2.0","id":)").Value(id).Raw(R"(,"result":)");
      WriteEdits(out, *reply.document, reply.recased, encoding_);
      out.Raw("}");
    });
    return;
  }
  Json message = {{"jsonrpc", "2.0"}, {"id", id}};
  if (reply.error_code != 0)
    message["error"] = {{"code", reply.error_code}, {"message", reply.error_message}};
  else
    message["result"] = reply.result;
  sink_.Send(message);
}

void LanguageServer::SendNotification(const std::string& method, Json params) {
  sink_.Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void LanguageServer::Log(int type, const std::string& text) {
  SendNotification("window/logMessage", {{"type", type}, {"message", text}});
}

void LanguageServer::ShowMessage(int type, const std::string& text) {
  SendNotification("window/showMessage", {{"type", type}, {"message", text}});
}

}  // namespace recase::lsp
