/*
 * Drives LanguageServer one decoded message at a time against a fake engine and factory, and
 * checks the protocol messages it hands to a recording sink. The fixture's helpers build
 * initialize, didOpen, didChange, formatting, onTypeFormatting and codeAction messages. Request
 * picks its own response out of everything sent, so notifications and the server's own requests
 * stay in sink.sent for later checks. FakeFactory keys engines by the document's folder and seeds
 * each new engine with two dictionary words. FakeEngine re-cases by that dictionary and records
 * what it was asked, so tests can assert both the edits and the calls behind them.
 */
#include "recase/lsp/language_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace recase::lsp {
namespace {

// ASCII letters only. Bytes of multi-byte UTF-8 characters count as neither letters nor digits, so
// the fake steps over them.
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lowers ASCII capitals only, by adding 32 ('A' is 65, 'a' is 97). The result is the key the fake
// dictionary is looked up by.
std::string Lower(std::string_view s) {
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A stand-in engine: a run of letters that is a dictionary word takes its spelling, other letters
// stay (or, with upper_unknown, go to capitals); text between "{" and "}" is a comment, left
// alone, and runs across lines (state 1). Its identifiers: runs of letters, digits and _ that
// start with a letter, outside comments and '' strings, other than program, begin and end.
class FakeEngine : public CaseEngine {
 public:
  // Records the line as it was before re-casing, so tests can check exactly which lines a request
  // re-cased.
  LineState RecaseLine(std::string& line, LineState state) override {
    recased_lines.push_back(line);
    return Walk(&line, state);
  }
  // Walks a copy because Walk takes a mutable text. With no output, nothing is rewritten and only
  // the comment state at the line's end comes back.
  LineState NextLineState(std::string_view line, LineState state) override {
    std::string copy(line);
    return Walk(nullptr, state, copy);
  }
  // Ranges are half-open byte offsets. A run that starts with a digit, like 42, is stepped over
  // but not reported, while n12 is reported because it starts with a letter.
  std::vector<std::pair<std::size_t, std::size_t>> IdentifierRanges(std::string_view line,
                                                                    LineState state) override {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i + 1;
      // The state starts from the caller's LineState, so a comment opened on an earlier line still
      // hides this line's words until a }.
      if (state == 1) {
        if (line[i] == '}') state = 0;
      } else if (line[i] == '{') {
        state = 1;
      } else if (line[i] == '\'') {
        // A quote with no closing quote runs to the line's end: find gives npos, min clamps it to
        // size - 1, and the + 1 gives size.
        j = std::min(line.find('\'', i + 1), line.size() - 1) + 1;
      } else if (IsLetter(line[i]) || IsDigit(line[i])) {
        while (j < line.size() && (IsLetter(line[j]) || IsDigit(line[j]) || line[j] == '_'))
          ++j;
        // Reserved words are compared lowered, so Program or BEGIN are left out too.
        const std::string word = Lower(line.substr(i, j - i));
        if (IsLetter(line[i]) && word != "program" && word != "begin" && word != "end")
          ranges.emplace_back(i, j);
      }
      i = j;
    }
    return ranges;
  }
  std::optional<std::string> FindWord(std::string_view word) override {
    // Looked up by the lowered word, so any spelling finds the entry. The value is the
    // dictionary's own spelling.
    auto it = words.find(Lower(word));
    if (it == words.end()) return std::nullopt;
    return it->second;
  }
  WordChange AddWord(std::string_view word) override {
    // A word must be 2 to 64 ASCII letters. my_var1, a and 65 letters all fail here before the
    // save check, so fail_saves only matters for valid words.
    if (word.size() < 2 || word.size() > 64 ||
        std::find_if_not(word.begin(), word.end(), IsLetter) != word.end())
      return {WordChangeStatus::kNotAWord, ""};
    if (fail_saves) return {WordChangeStatus::kSaveFailed, "cannot write /x/words"};
    // The stored spelling is the one given. Adding mycounter keys and spells it mycounter, and
    // re-casing then turns MYCOUNTER back.
    words[Lower(word)] = std::string(word);
    return {WordChangeStatus::kChanged, "added"};
  }
  WordChange RemoveWord(std::string_view word) override {
    // Erasing nothing gives kUnchanged rather than an error.
    if (words.erase(Lower(word)) == 0) return {WordChangeStatus::kUnchanged, "not there"};
    return {WordChangeStatus::kChanged, "removed"};
  }
  std::string ReloadIfChanged() override {
    // Counts every check. reload_note is handed out once and cleared, so only the next check
    // reports it.
    ++reload_checks;
    return std::exchange(reload_note, "");
  }
  std::vector<std::pair<std::size_t, std::size_t>> KeptRanges(std::string_view text) override {
    // Answers `kept` whatever the text. It records the text so tests can see it was asked about
    // the whole document, and how often.
    kept_texts.emplace_back(text);
    return kept;
  }

  std::map<std::string, std::string> words;  // lowered -> spelling
  std::vector<std::string> recased_lines;
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // what KeptRanges answers
  std::vector<std::string> kept_texts;                    // the texts it was asked about
  bool fail_saves = false;
  // Makes Walk put every letter of a word missing from the dictionary into capitals, so a
  // server-made spelling differs from the typed one.
  bool upper_unknown = false;
  int reload_checks = 0;
  std::string reload_note;

 private:
  // Re-cases `line` in place: it is both the text walked and the output.
  LineState Walk(std::string* line, LineState state) { return Walk(line, state, *line); }
  // Only runs of letters are matched, so my_var1 is looked at as my and var. Every spelling the
  // tests store has its key's length, so a replacement keeps later offsets valid while the loop
  // goes on. Unlike IdentifierRanges, quotes are not special here.
  LineState Walk(std::string* out, LineState state, std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      if (state == 1) {
        if (text[i] == '}') state = 0;
        ++i;
      } else if (text[i] == '{') {
        state = 1;
        ++i;
      } else if (IsLetter(text[i])) {
        std::size_t j = i;
        while (j < text.size() && IsLetter(text[j]))
          ++j;
        auto it = words.find(Lower(std::string_view(text).substr(i, j - i)));
        if (out != nullptr && it != words.end()) {
          out->replace(i, j - i, it->second);
        } else if (out != nullptr && upper_unknown) {
          // Only lowercase letters move, by subtracting 32. Capitals already in place stay.
          for (std::size_t k = i; k < j; ++k)
            if ((*out)[k] >= 'a' && (*out)[k] <= 'z') (*out)[k] = static_cast<char>((*out)[k] - 32);
        }
        i = j;
      } else {
        ++i;
      }
    }
    return state;
  }
};

// Settings are taken to lie in each document's folder: documents in one folder share an engine.
class FakeFactory : public EngineFactory {
 public:
  std::string KeyOf(const EngineLocation& where) override {
    return where.document.substr(0, where.document.find_last_of('/') + 1);
  }
  // Records where it was asked to open and counts the openings. Each engine is seeded with the
  // same two words, so every test starts with blockcount and writeln known.
  OpenedEngine Open(const EngineLocation& where) override {
    location = where;
    ++opened;
    auto engine = std::make_unique<FakeEngine>();
    engine->words = {{"blockcount", "BlockCount"}, {"writeln", "WriteLn"}};
    last = engine.get();
    // With refuse set no engine comes back, and the reason text is what a test expects to find in
    // the server's error.
    if (refuse) return {nullptr, "no words here"};
    return {std::move(engine), "loaded " + where.document};
  }
  EngineLocation location;
  FakeEngine* last = nullptr;
  int opened = 0;
  bool refuse = false;
};

// Overrides only Send and keeps every message in the order sent. SendWritten is left to
// MessageSink's default.
class RecordingSink : public MessageSink {
 public:
  void Send(const Json& message) override { sent.push_back(message); }
  std::vector<Json> sent;
};

// An edit within one line: from..to is a half-open column range in the negotiated encoding.
Json Edit(std::size_t line, std::size_t from, std::size_t to, std::string text) {
  return {{"range",
           {{"start", {{"line", line}, {"character", from}}},
            {"end", {{"line", line}, {"character", to}}}}},
          {"newText", text}};
}

Json Pos(std::size_t line, std::size_t character) {
  return {{"line", line}, {"character", character}};
}

Json RangeJson(std::size_t l0, std::size_t c0, std::size_t l1, std::size_t c1) {
  return {{"start", Pos(l0, c0)}, {"end", Pos(l1, c1)}};
}

constexpr const char* kUri = "file:///w/a.pas";

class LanguageServerTest : public testing::Test {
 protected:
  // Sends a request and returns the response to it; other messages stay in sink.sent.
  Json Request(const std::string& method, Json params) {
    // Ids count up from 1. The server numbers its own requests from 1 too, so a match must also
    // lack a method. That tells a response apart from a server request like workspace/applyEdit
    // with the same id.
    Json id = next_id++;
    server.Handle({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (const Json& m : sink.sent)
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    ADD_FAILURE() << "no response to " << method;
    return {};
  }
  void Notify(const std::string& method, Json params) {
    server.Handle({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // nullptr sends no positionEncodings capability at all, which leaves the server on UTF-16.
  Json Initialize(Json encodings = nullptr) {
    Json params = {
        {"processId", nullptr}, {"rootUri", "file:///w"}, {"capabilities", Json::object()}};
    if (!encodings.is_null()) params["capabilities"]["general"]["positionEncodings"] = encodings;
    Json response = Request("initialize", params);
    Notify("initialized", Json::object());
    return response;
  }
  // The version is always 1 and languageId is pascal; no test checks either.
  void Open(const std::string& text, const std::string& uri = kUri) {
    Notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "pascal"}, {"version", 1}, {"text", text}}}});
  }
  // Changes only kUri. Each change either carries a range or, with text alone, replaces the whole
  // document.
  void Change(Json changes) {
    Notify("textDocument/didChange",
           {{"textDocument", {{"uri", kUri}, {"version", 2}}}, {"contentChanges", changes}});
  }
  // Returns only the result array, so a test compares edit lists directly.
  Json Format() {
    return Request("textDocument/formatting",
                   {{"textDocument", {{"uri", kUri}}},
                    {"options", {{"tabSize", 2}, {"insertSpaces", true}}}})["result"];
  }
  Json OnType(std::size_t line, std::size_t character, const std::string& ch) {
    return Request("textDocument/onTypeFormatting",
                   {{"textDocument", {{"uri", kUri}}},
                    {"position", Pos(line, character)},
                    {"ch", ch},
                    {"options", {{"tabSize", 2}, {"insertSpaces", true}}}})["result"];
  }
  Json CodeActions(Json range) {
    return Request("textDocument/codeAction",
                   {{"textDocument", {{"uri", kUri}}},
                    {"range", range},
                    {"context", {{"diagnostics", Json::array()}}}})["result"];
  }
  // Filters by method only. It finds both notifications such as window/showMessage and the
  // server's own requests such as workspace/applyEdit.
  std::vector<Json> SentWithMethod(const std::string& method) {
    std::vector<Json> found;
    for (const Json& m : sink.sent)
      if (m.value("method", "") == method) found.push_back(m);
    return found;
  }
  int ErrorCodeOf(const Json& response) { return response["error"]["code"].get<int>(); }

  FakeFactory factory;
  RecordingSink sink;
  LanguageServer server{factory, sink};
  int next_id = 1;
};

// The didOpen before initialize is dropped. After initializing, the formatting request names a
// document the server never kept, so it is refused as InvalidParams rather than
// ServerNotInitialized.
TEST_F(LanguageServerTest, RequestsBeforeInitializeAreRefusedAndNotificationsDropped) {
  EXPECT_EQ(ErrorCodeOf(Request("textDocument/formatting", {{"textDocument", {{"uri", kUri}}}})),
            kServerNotInitialized);
  EXPECT_EQ(ErrorCodeOf(Request("shutdown", nullptr)), kServerNotInitialized);
  Open("blockcount");  // dropped: the server was not initialized
  Initialize();
  EXPECT_EQ(ErrorCodeOf(Request("textDocument/formatting", {{"textDocument", {{"uri", kUri}}}})),
            kInvalidParams);
}

// Change kind 2 is incremental sync in the protocol, which matches the ranged didChange messages
// later tests send. A second initialize is InvalidRequest and an unknown request is
// MethodNotFound. For unknown notifications nothing at all is sent.
TEST_F(LanguageServerTest, InitializeOnceAndUnknownMethods) {
  Json response = Initialize();
  EXPECT_EQ(response["result"]["capabilities"]["textDocumentSync"]["change"], 2);
  Open("x");
  // The engine location gets initialize's rootUri as the workspace folder when the document opens.
  EXPECT_EQ(factory.location.workspace_folder, "file:///w");
  EXPECT_EQ(ErrorCodeOf(Request("initialize", Json::object())), kInvalidRequest);
  EXPECT_EQ(ErrorCodeOf(Request("textDocument/hover", Json::object())), kMethodNotFound);
  std::size_t before = sink.sent.size();
  Notify("workspace/somethingNew", Json::object());
  Notify("$/setTrace", {{"value", "off"}});
  EXPECT_EQ(sink.sent.size(), before);  // notifications get no answer
}

// Both rootUri and workspaceFolders are given, and the folder wins. The config and words paths
// reach the factory unchanged from initializationOptions.
TEST_F(LanguageServerTest, InitializationOptionsNameTheFilesAndWorkspaceFoldersComeFirst) {
  Request("initialize",
          {{"rootUri", "file:///root"},
           {"workspaceFolders", {{{"uri", "file:///folder"}, {"name", "f"}}}},
           {"initializationOptions", {{"config", "/c/KASE.CFG"}, {"words", "/c/words"}}},
           {"capabilities", Json::object()}});
  Notify("initialized", Json::object());
  Open("x");
  EXPECT_EQ(factory.location.workspace_folder, "file:///folder");
  EXPECT_EQ(factory.location.config_file, "/c/KASE.CFG");
  EXPECT_EQ(factory.location.words_file, "/c/words");
}

// After shutdown, requests get InvalidRequest, and exit_code stays empty until exit arrives.
TEST_F(LanguageServerTest, ShutdownThenExitGivesZeroAndRequestsAfterShutdownAreRefused) {
  Initialize();
  EXPECT_TRUE(Request("shutdown", nullptr)["result"].is_null());
  EXPECT_EQ(ErrorCodeOf(Request("textDocument/formatting", {{"textDocument", {{"uri", kUri}}}})),
            kInvalidRequest);
  EXPECT_FALSE(server.exit_code());
  Notify("exit", nullptr);
  EXPECT_EQ(server.exit_code(), 0);
}

TEST_F(LanguageServerTest, ExitWithoutShutdownGivesOne) {
  Initialize();
  Notify("exit", nullptr);
  EXPECT_EQ(server.exit_code(), 1);
}

// An array, a string, an id with no method, a non-string method and an object id: each gets
// exactly one InvalidRequest response.
TEST_F(LanguageServerTest, MalformedMessagesAreAnsweredWithInvalidRequest) {
  const Json cases[] = {
      Json::array({1, 2}),
      Json("text"),
      Json{{"jsonrpc", "2.0"}, {"id", 7}},
      Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", 12}},
      Json{{"jsonrpc", "2.0"}, {"id", Json::object()}, {"method", "shutdown"}},
  };
  for (const Json& message : cases) {
    sink.sent.clear();
    server.Handle(message);
    ASSERT_EQ(sink.sent.size(), 1u) << message.dump();
    EXPECT_EQ(sink.sent[0]["error"]["code"], kInvalidRequest) << message.dump();
  }
}

// UTF-8 is chosen wherever it appears in the list. Otherwise UTF-16 is chosen, even when UTF-32
// comes first. Each case needs a fresh server, since a second initialize is refused.
TEST_F(LanguageServerTest, EncodingIsUtf8WhenOfferedElseUtf16) {
  struct Case {
    Json offered;
    std::string chosen;
  };
  const Case cases[] = {
      {nullptr, "utf-16"},
      {{"utf-16"}, "utf-16"},
      {{"utf-32", "utf-16"}, "utf-16"},
      {{"utf-16", "utf-8"}, "utf-8"},
  };
  for (const Case& c : cases) {
    FakeFactory f;
    RecordingSink s;
    LanguageServer fresh(f, s);
    Json params = {{"capabilities", Json::object()}};
    if (!c.offered.is_null()) params["capabilities"]["general"]["positionEncodings"] = c.offered;
    fresh.Handle({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}});
    EXPECT_EQ(s.sent.back()["result"]["capabilities"]["positionEncoding"], c.chosen)
        << c.offered.dump();
  }
}

struct FormattingCase {
  const char* name;
  Json encodings;
  std::string text;
  Json edits;
};

// Only the letters that change get edits. In x := blockcount, BlockCount differs at columns 5 and
// 10 alone, which gives two one-letter edits. BLOCKCOUNT gives two runs, 1..5 and 6..10, because
// neighbouring changed letters merge into one edit.
TEST_F(LanguageServerTest, FormattingReturnsOnlyTheLettersThatChange) {
  const FormattingCase cases[] = {
      {"one word, letters apart",
       nullptr,
       "x := blockcount;",
       {Edit(0, 5, 6, "B"), Edit(0, 10, 11, "C")}},
      {"nothing to change", nullptr, "BlockCount := WriteLn;", Json::array()},
      {"CR LF lines",
       nullptr,
       "begin\r\n  writeln;\r\nBLOCKCOUNT\r\n",
       {Edit(1, 2, 3, "W"), Edit(1, 7, 8, "L"), Edit(2, 1, 5, "lock"), Edit(2, 6, 10, "ount")}},
      {"UTF-16 columns after non-ASCII text",
       nullptr,
       "s := '\xC3\xA4\xF0\x9D\x84\x9E'; writeln",
       {Edit(0, 12, 13, "W"), Edit(0, 17, 18, "L")}},
      {"UTF-8 columns after non-ASCII text",
       {"utf-8"},
       "s := '\xC3\xA4\xF0\x9D\x84\x9E'; writeln",
       {Edit(0, 15, 16, "W"), Edit(0, 20, 21, "L")}},
      {"comments run across lines",
       nullptr,
       "{ blockcount\nwriteln } writeln\nwriteln",
       {Edit(1, 10, 11, "W"), Edit(1, 15, 16, "L"), Edit(2, 0, 1, "W"), Edit(2, 5, 6, "L")}},
  };
  for (const FormattingCase& c : cases) {
    FakeFactory f;
    RecordingSink s;
    LanguageServer fresh(f, s);
    Json params = {{"capabilities", Json::object()}};
    if (!c.encodings.is_null())
      params["capabilities"]["general"]["positionEncodings"] = c.encodings;
    fresh.Handle({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}});
    fresh.Handle(
        {{"jsonrpc", "2.0"},
         {"method", "textDocument/didOpen"},
         {"params", {{"textDocument", {{"uri", kUri}, {"version", 1}, {"text", c.text}}}}}});
    fresh.Handle({{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "textDocument/formatting"},
                  {"params", {{"textDocument", {{"uri", kUri}}}}}});
    EXPECT_EQ(s.sent.back()["result"], c.edits) << c.name;
  }
}

TEST_F(LanguageServerTest, IncrementalChangesAreAppliedInOrderInUtf16) {
  Initialize();
  Open("a := '\xF0\x9D\x84\x9E';\nb;\n");
  Change(
      {{{"range", RangeJson(0, 9, 0, 9)}, {"text", " blockcount"}},  // after the 2-unit character
       {{"range", RangeJson(1, 0, 2, 0)}, {"text", ""}},             // drops line 1
       {{"range", RangeJson(1, 0, 1, 0)}, {"text", "writeln"}}});
  EXPECT_EQ(Format(), Json({Edit(0, 10, 11, "B"), Edit(0, 15, 16, "C"), Edit(1, 0, 1, "W"),
                            Edit(1, 5, 6, "L")}));
  Change({{{"text", "whole new writeln"}}});
  EXPECT_EQ(Format(), Json({Edit(0, 10, 11, "W"), Edit(0, 15, 16, "L")}));
}

TEST_F(LanguageServerTest, AnEditOpeningACommentChangesTheLinesAfterIt) {
  Initialize();
  Open("x;\nwriteln\n}\nwriteln");
  EXPECT_EQ(Format().size(), 4u);  // both writeln
  Change({{{"range", RangeJson(0, 0, 0, 0)}, {"text", "{"}}});
  EXPECT_EQ(Format(), Json({Edit(3, 0, 1, "W"), Edit(3, 5, 6, "L")}));
  Change({{{"range", RangeJson(0, 0, 0, 1)}, {"text", ""}}});
  EXPECT_EQ(Format().size(), 4u);
}

TEST_F(LanguageServerTest, OnTypeRecasesTheLineAndOnALineEndTheLineLeft) {
  Initialize();
  Open("writeln\nwriteln;\nwriteln\nwriteln");
  factory.last->recased_lines.clear();
  EXPECT_EQ(OnType(1, 8, ";"), Json({Edit(1, 0, 1, "W"), Edit(1, 5, 6, "L")}));
  EXPECT_EQ(factory.last->recased_lines, std::vector<std::string>{"writeln;"});
  // Enter as each client names it: "\r" is how eglot names it in a terminal.
  for (const char* line_end : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(line_end));
    factory.last->recased_lines.clear();
    EXPECT_EQ(OnType(3, 0, line_end), Json({Edit(2, 0, 1, "W"), Edit(2, 5, 6, "L"),
                                            Edit(3, 0, 1, "W"), Edit(3, 5, 6, "L")}));
    EXPECT_EQ(factory.last->recased_lines, (std::vector<std::string>{"writeln", "writeln"}));
  }
  // On the first line a line end has no line left behind.
  factory.last->recased_lines.clear();
  EXPECT_EQ(OnType(0, 0, "\r"), Json({Edit(0, 0, 1, "W"), Edit(0, 5, 6, "L")}));
  EXPECT_EQ(factory.last->recased_lines, std::vector<std::string>{"writeln"});
}

// A space starts on-type formatting. Both \n and \r must be among the further triggers, since
// clients send Enter as either.
TEST_F(LanguageServerTest, OnTypeTriggersIncludeEnterAsBothLineEndCharacters) {
  const Json provider = Initialize()["result"]["capabilities"]["documentOnTypeFormattingProvider"];
  EXPECT_EQ(provider["firstTriggerCharacter"], " ");
  const Json& more = provider["moreTriggerCharacter"];
  for (const char* line_end : {"\n", "\r"})
    EXPECT_NE(std::find(more.begin(), more.end(), line_end), more.end()) << line_end;
}

TEST_F(LanguageServerTest, FormattingLeavesTheKeptRangesOfTheWholeText) {
  Initialize();
  const std::string text = "blockcount writeln\nwriteln blockcount;\nx";
  Open(text);
  // The first blockcount whole, and a range over a line end: the W of line 1's writeln.
  factory.last->kept = {{0, 10}, {16, 20}};
  EXPECT_EQ(Format(), Json({Edit(0, 11, 12, "W"), Edit(1, 5, 6, "L"), Edit(1, 8, 9, "B"),
                            Edit(1, 13, 14, "C")}));
  EXPECT_EQ(factory.last->kept_texts, std::vector<std::string>{text});
  EXPECT_EQ(OnType(0, 18, " "), Json({Edit(0, 11, 12, "W")}));
  // A line with nothing to change does not need the whole text read.
  factory.last->kept_texts.clear();
  EXPECT_EQ(OnType(2, 1, " "), Json::array());
  EXPECT_TRUE(factory.last->kept_texts.empty());
}

TEST_F(LanguageServerTest, RangeFormattingKeepsToTheRange) {
  Initialize();
  Open("writeln writeln\nwriteln writeln\nwriteln");
  Json result =
      Request("textDocument/rangeFormatting",
              {{"textDocument", {{"uri", kUri}}}, {"range", RangeJson(0, 8, 1, 5)}})["result"];
  EXPECT_EQ(result, Json({Edit(0, 8, 9, "W"), Edit(0, 13, 14, "L"), Edit(1, 0, 1, "W")}));
}

// Add is offered when the word's spelling differs from the dictionary's or the dictionary has
// none; Remove when the dictionary has the word. So blockCount gets both, BlockCount only Remove
// and getMemory only Add. A cursor just after the last letter, at 27, still counts, and a
// selection offers just the letters selected.
TEST_F(LanguageServerTest, CodeActionsOfferAddingAndRemovingTheWordAtTheCursor) {
  Initialize();
  Open("x := getMemory + blockCount;\nBlockCount a b");
  auto titles = [](const Json& actions) {
    std::vector<std::string> t;
    for (const Json& a : actions)
      t.push_back(a["title"]);
    return t;
  };
  using Titles = std::vector<std::string>;
  EXPECT_EQ(titles(CodeActions(RangeJson(0, 7, 0, 7))), Titles{"Add getMemory to the dictionary"});
  EXPECT_EQ(titles(CodeActions(RangeJson(0, 27, 0, 27))),  // right behind the identifier
            (Titles{"Add blockCount to the dictionary", "Remove BlockCount from the dictionary"}));
  EXPECT_EQ(titles(CodeActions(RangeJson(1, 3, 1, 3))),
            Titles{"Remove BlockCount from the dictionary"});
  EXPECT_EQ(titles(CodeActions(RangeJson(0, 5, 0, 8))), Titles{"Add get to the dictionary"});
  EXPECT_EQ(titles(CodeActions(RangeJson(0, 4, 0, 4))), Titles{});  // on a blank
  EXPECT_EQ(titles(CodeActions(RangeJson(0, 5, 1, 2))), Titles{});  // across lines
  // The command carries the word and the document's URI, and the URI picks which engine's
  // dictionary the word goes to.
  Json add = CodeActions(RangeJson(0, 7, 0, 7))[0]["command"];
  EXPECT_EQ(add["command"], kAddWordCommand);
  EXPECT_EQ(add["arguments"], Json({"getMemory", kUri}));
}

std::vector<std::string> TitlesOf(const Json& actions) {
  std::vector<std::string> titles;
  for (const Json& action : actions)
    titles.push_back(action["title"]);
  return titles;
}

TEST_F(LanguageServerTest, CodeActionsAreOfferedOnIdentifiersOnly) {
  Initialize();
  Open("program p;\nbegin s := 'text' + n12; x := 42; { note\nwriteln } end.\nend");
  struct Case {
    std::size_t line;
    std::size_t character;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {0, 3, {}},                              // a reserved word
      {0, 8, {"Add p to the dictionary"}},     // an identifier
      {1, 2, {}},                              // begin
      {1, 14, {}},                             // in a string
      {1, 21, {"Add n12 to the dictionary"}},  // an identifier with digits
      {1, 31, {}},                             // a number
      {1, 38, {}},                             // in a comment
      {2, 3, {}},                              // in the comment, from the line before
      {2, 13, {}},                             // end, after the comment closed
      {3, 1, {}},                              // end, a line of its own
  };
  for (const Case& c : cases) {
    Json range = RangeJson(c.line, c.character, c.line, c.character);
    EXPECT_EQ(TitlesOf(CodeActions(range)), c.titles) << c.line << ":" << c.character;
  }
  // A selection, too, must lie within one identifier.
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(1, 12, 1, 16))), std::vector<std::string>{});
  // Columns 6 to 21 run from s over := and the string into n12, more than one identifier.
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(1, 6, 1, 21))), std::vector<std::string>{});
}

// What the client does with edits: applies them to the text they were made for (the last first,
// so the ranges before it stay where they were).
Json AsChanges(const Json& edits) {
  Json changes = Json::array();
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    changes.push_back({{"range", (*it)["range"]}, {"text", (*it)["newText"]}});
  return changes;
}

// With upper_unknown, the server's own edit turns mycounter into MYCOUNTER, yet the actions name
// mycounter. The server keeps the typed spelling across the edits it made itself, and a
// whole-identifier selection gets the same answer.
TEST_F(LanguageServerTest, CodeActionsOfferTheSpellingTypedBeforeTheServerRecasedIt) {
  Initialize();
  Open("x := ");
  factory.last->upper_unknown = true;  // as a class mode in capitals would
  using Titles = std::vector<std::string>;
  // The insert at column 5 gives x := mycounter;. The ; typed at 15 re-cases that line: X at 0 and
  // the whole nine-letter run at 5..14.
  Change({{{"range", RangeJson(0, 5, 0, 5)}, {"text", "mycounter;"}}});
  Json edits = OnType(0, 15, ";");
  ASSERT_EQ(edits, Json({Edit(0, 0, 1, "X"), Edit(0, 5, 14, "MYCOUNTER")}));
  Change(AsChanges(edits));
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 8, 0, 8))),
            Titles{"Add mycounter to the dictionary"});
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 5, 0, 14))),  // the whole identifier selected
            Titles{"Add mycounter to the dictionary"});
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 0, 0, 0))), Titles{"Add x to the dictionary"});
  Json add = CodeActions(RangeJson(0, 8, 0, 8))[0]["command"];
  EXPECT_EQ(add["arguments"], Json({"mycounter", kUri}));

  // Added, the document is re-cased to it; then it is in the dictionary as it reads: only Remove.
  Request("workspace/executeCommand",
          {{"command", kAddWordCommand}, {"arguments", add["arguments"]}});
  std::vector<Json> apply = SentWithMethod("workspace/applyEdit");
  ASSERT_EQ(apply.size(), 1u);
  Change(AsChanges(apply[0]["params"]["edit"]["changes"][kUri]));
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 8, 0, 8))),
            Titles{"Remove mycounter from the dictionary"});

  // Spelt otherwise by the user (not by the server), it is offered as it now reads.
  Change({{{"range", RangeJson(0, 5, 0, 7)}, {"text", "My"}},
          {{"range", RangeJson(0, 7, 0, 8)}, {"text", "C"}}});
  // The two changes apply in order. The first keeps the length, so column 7 is still the c.
  // MyCounter now differs from the stored mycounter, so both Add and Remove appear.
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 8, 0, 8))),
            (Titles{"Add MyCounter to the dictionary", "Remove mycounter from the dictionary"}));
}

// Only the first counter is range-formatted and so edited; the second Counter keeps its typed
// spelling. Whole-document formatting then changes size to SIZE, and its action still offers size.
TEST_F(LanguageServerTest, FormattingKeepsTheSpellingsTypedForTheCodeActions) {
  Initialize();
  Open("counter := Counter + 1;\nsize := 2");
  factory.last->upper_unknown = true;
  Json edits =
      Request("textDocument/rangeFormatting",
              {{"textDocument", {{"uri", kUri}}}, {"range", RangeJson(0, 0, 0, 7)}})["result"];
  ASSERT_EQ(edits, Json({Edit(0, 0, 7, "COUNTER")}));
  Change(AsChanges(edits));
  // The second Counter was not edited: as the user typed it.
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 2, 0, 2))),
            std::vector<std::string>{"Add counter to the dictionary"});
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(0, 13, 0, 13))),
            std::vector<std::string>{"Add Counter to the dictionary"});
  Change(AsChanges(Format()));
  EXPECT_EQ(TitlesOf(CodeActions(RangeJson(1, 2, 1, 2))),
            std::vector<std::string>{"Add size to the dictionary"});
}

TEST_F(LanguageServerTest, AddingAWordSavesItAndRecasesTheDocument) {
  Initialize();
  Open("x := getmemory;\nGETMEMORY");
  Json response = Request("workspace/executeCommand",
                          {{"command", kAddWordCommand}, {"arguments", {"GetMemory", kUri}}});
  EXPECT_TRUE(response["result"].is_null());
  EXPECT_EQ(factory.last->words["getmemory"], "GetMemory");
  std::vector<Json> apply = SentWithMethod("workspace/applyEdit");
  ASSERT_EQ(apply.size(), 1u);
  EXPECT_EQ(
      apply[0]["params"]["edit"]["changes"][kUri],
      Json({Edit(0, 5, 6, "G"), Edit(0, 8, 9, "M"), Edit(1, 1, 3, "et"), Edit(1, 4, 9, "emory")}));
  // The editor's answer to that request is taken quietly.
  std::size_t before = sink.sent.size();
  // A reply to the server's own request: it has a result and no method, and it carries the id the
  // server chose.
  server.Handle({{"jsonrpc", "2.0"}, {"id", apply[0]["id"]}, {"result", {{"applied", true}}}});
  EXPECT_EQ(sink.sent.size(), before);
}

// The word is gone from the engine. With nothing in the text to change, no applyEdit is sent.
TEST_F(LanguageServerTest, RemovingAWordRecasesTheDocument) {
  Initialize();
  Open("BlockCount");
  Request("workspace/executeCommand",
          {{"command", kRemoveWordCommand}, {"arguments", {"BlockCount", kUri}}});
  EXPECT_FALSE(factory.last->words.contains("blockcount"));
  EXPECT_TRUE(SentWithMethod("workspace/applyEdit").empty());  // the fake leaves unknown words
}

// In each case the command still answers with a result, and the problem goes to
// window/showMessage. The type is 2 (warning) for a word the engine refuses and 1 (error) for a
// failed save. The dictionary keeps its two seeded words throughout.
TEST_F(LanguageServerTest, ANonWordOrAFailedSaveIsShownAndChangesNothing) {
  Initialize();
  Open("my_var1");
  struct Case {
    std::string word;
    bool fail_saves;
    int message_type;
  };
  const Case cases[] = {
      {"my_var1", false, 2}, {"a", false, 2}, {std::string(65, 'a'), false, 2}, {"Good", true, 1}};
  for (const Case& c : cases) {
    sink.sent.clear();
    factory.last->fail_saves = c.fail_saves;
    Json response = Request("workspace/executeCommand",
                            {{"command", kAddWordCommand}, {"arguments", {c.word, kUri}}});
    EXPECT_TRUE(response.contains("result")) << c.word;
    std::vector<Json> shown = SentWithMethod("window/showMessage");
    ASSERT_EQ(shown.size(), 1u) << c.word;
    EXPECT_EQ(shown[0]["params"]["type"], c.message_type) << c.word;
    EXPECT_TRUE(SentWithMethod("workspace/applyEdit").empty());
    EXPECT_EQ(factory.last->words.size(), 2u);
  }
}

// An unknown command and a non-string argument both give InvalidParams.
TEST_F(LanguageServerTest, ExecuteCommandChecksItsArguments) {
  Initialize();
  EXPECT_EQ(ErrorCodeOf(Request("workspace/executeCommand", {{"command", "other"}})),
            kInvalidParams);
  EXPECT_EQ(ErrorCodeOf(Request("workspace/executeCommand",
                                {{"command", kAddWordCommand}, {"arguments", {42}}})),
            kInvalidParams);
}

// NoteCancel with the id the next request will get marks that request before it arrives.
// executeCommand is then answered with RequestCancelled, and the word is never added.
TEST_F(LanguageServerTest, ACancelledRequestIsAnsweredWithoutBeingCarriedOut) {
  Initialize();
  Open("zebra");
  server.NoteCancel(next_id);
  Json response = Request("workspace/executeCommand",
                          {{"command", kAddWordCommand}, {"arguments", {"Zebra", kUri}}});
  EXPECT_EQ(ErrorCodeOf(response), kRequestCancelled);
  EXPECT_FALSE(factory.last->words.contains("zebra"));
  // A cancel that comes after its request was answered changes nothing.
  Notify("$/cancelRequest", {{"id", next_id}});
  EXPECT_TRUE(Request("shutdown", nullptr)["result"].is_null());
}

// Opening the document does not check for a reload. The one formatting request checks once, and
// the note it gets back is logged.
TEST_F(LanguageServerTest, EveryRequestLooksForAChangedWordFileFirst) {
  Initialize();
  Open("x");
  factory.last->reload_note = "reloaded /w/words";
  Format();
  EXPECT_EQ(factory.last->reload_checks, 1);
  std::vector<Json> logs = SentWithMethod("window/logMessage");
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back()["params"]["message"], "reloaded /w/words");
}

// Each document is re-cased with the settings found for its own file: documents whose settings
// are the same share one engine, opened once; a word added goes to the document's engine.
TEST_F(LanguageServerTest, EachDocumentUsesTheEngineOfItsOwnSettings) {
  Initialize();
  Open("writeln", "file:///w/a/one.pas");
  FakeEngine* first = factory.last;
  Open("writeln", "file:///w/a/two.pas");
  EXPECT_EQ(factory.opened, 1);
  Open("writeln", "file:///w/b/three.pas");
  EXPECT_EQ(factory.opened, 2);
  EXPECT_EQ(factory.location.document, "file:///w/b/three.pas");
  EXPECT_EQ(factory.location.workspace_folder, "file:///w");
  FakeEngine* second = factory.last;
  second->words = {{"writeln", "WRITELN"}};
  auto format = [&](const char* uri) {
    return Request("textDocument/formatting", {{"textDocument", {{"uri", uri}}}})["result"];
  };
  EXPECT_EQ(format("file:///w/a/two.pas"), Json::array({Edit(0, 0, 1, "W"), Edit(0, 5, 6, "L")}));
  EXPECT_EQ(format("file:///w/b/three.pas"), Json::array({Edit(0, 0, 7, "WRITELN")}));
  Request("workspace/executeCommand",
          {{"command", kAddWordCommand}, {"arguments", {"Zebra", "file:///w/b/three.pas"}}});
  EXPECT_TRUE(second->words.contains("zebra"));
  EXPECT_FALSE(first->words.contains("zebra"));
  EXPECT_EQ(first->reload_checks, 1);
  EXPECT_EQ(second->reload_checks, 2);
}

// With refuse set, opening gets no engine. The factory's failure text reaches the message of an
// InternalError reply.
TEST_F(LanguageServerTest, AnEngineThatCannotStartFailsRequestsClearly) {
  factory.refuse = true;
  Initialize();
  Open("x");
  Json response = Request("textDocument/formatting", {{"textDocument", {{"uri", kUri}}}});
  EXPECT_EQ(ErrorCodeOf(response), kInternalError);
  EXPECT_NE(response["error"]["message"].get<std::string>().find("no words here"),
            std::string::npos);
}

}  // namespace
}  // namespace recase::lsp
