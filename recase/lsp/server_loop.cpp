#include "recase/lsp/server_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>

#include "recase/lsp/framing.h"
#include "recase/lsp/language_server.h"
#include "recase/lsp/message_decoding.h"

namespace recase::lsp {

namespace {

// How many waiting messages are read ahead of the one being handled, to see their cancels.
constexpr int kReadAhead = 256;

// Writes to a descriptor until a write fails, then only counts.
class FdTextSink : public TextSink {
 public:
  explicit FdTextSink(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    written_ += text.size();
    if (!failed_ && !WriteAll(fd_, text)) failed_ = true;
  }
  bool failed() const { return failed_; }
  std::size_t written() const { return written_; }

 private:
  int fd_;
  bool failed_ = false;
  std::size_t written_ = 0;
};

class FdSink : public MessageSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Send(const Json& message) override {
    if (broken_) return;
    if (!WriteFrame(fd_, message.dump(-1, ' ', false, Json::error_handler_t::replace)))
      broken_ = true;
  }
  // The header needs the body's length before the body, which is not held whole: it is written
  // once to count its bytes, then again to the client.
  void SendWritten(const MessageWriter& write) override {
    if (broken_) return;
    JsonWriter counted;
    write(counted);
    FdTextSink body(fd_);
    if (!WriteAll(fd_, FrameHeader(counted.written()))) {
      broken_ = true;
      return;
    }
    {
      JsonWriter out(body);
      write(out);
    }
    if (body.written() != counted.written()) {
      // The client could no longer find where messages start.
      std::fprintf(stderr, "recase --lsp: a message changed while it was written\n");
      broken_ = true;
    }
    if (body.failed()) broken_ = true;
  }
  bool broken() const { return broken_; }

 private:
  int fd_;
  bool broken_ = false;
};

void LogToStandardError(const std::string& text) {
  std::fprintf(stderr, "recase --lsp: %s\n", text.c_str());
}

}  // namespace

int ServeLanguageProtocol(int in_fd, int out_fd, EngineFactory& factory) {
  // A client that closes its end must not kill the server with SIGPIPE: the failed write says so.
  signal(SIGPIPE, SIG_IGN);
  // A whole document's edits reach the client in fewer, larger writes through a larger pipe; on
  // anything else, or when not allowed, the output stays as it is.
  fcntl(out_fd, F_SETPIPE_SZ, 1 << 20);
  FdInput input(in_fd);
  FrameReader reader(input);
  FdSink sink(out_fd);
  LanguageServer server(factory, sink);
  std::deque<Json> waiting;
  bool input_ended = false;

  // Takes one frame into `waiting`.
  auto take = [&](Frame frame) {
    switch (frame.status) {
      case FrameStatus::kEnd:
        input_ended = true;
        return;
      case FrameStatus::kBadFrame:
        LogToStandardError("bad message frame: " + frame.error);
        return;
      case FrameStatus::kMessage:
        break;
    }
    DecodedMessage decoded = DecodeMessage(frame.body);
    if (!decoded.error.empty()) {
      sink.Send({{"jsonrpc", "2.0"},
                 {"id", nullptr},
                 {"error", {{"code", kParseError}, {"message", decoded.error}}}});
      return;
    }
    const Json& message = decoded.message;
    if (message.is_object()) {
      auto method = message.find("method");
      auto params = message.find("params");
      if (method != message.end() && *method == "$/cancelRequest" && params != message.end() &&
          params->is_object() && params->contains("id"))
        server.NoteCancel((*params)["id"]);
    }
    waiting.push_back(std::move(decoded.message));
  };

  while (!server.exit_code() && !sink.broken()) {
    if (waiting.empty()) {
      if (input_ended) break;
      take(reader.Next());
    }
    // Whatever else has fully arrived is read ahead, so that its cancels are seen in time.
    for (int i = 0; i < kReadAhead && !input_ended; ++i) {
      std::optional<Frame> frame = reader.NextIfComplete();
      if (!frame) break;
      take(std::move(*frame));
    }
    if (waiting.empty()) continue;
    Json message = std::move(waiting.front());
    waiting.pop_front();
    server.Handle(std::move(message));
  }
  if (server.exit_code()) return *server.exit_code();
  if (input_ended) LogToStandardError("the client closed the connection without \"exit\"");
  if (sink.broken()) LogToStandardError("the client no longer reads the server's messages");
  return server.shut_down() ? 0 : 1;
}

int ServeLanguageProtocolOnStdio(EngineFactory& factory) {
  int protocol_out = dup(STDOUT_FILENO);
  if (protocol_out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    LogToStandardError("cannot set up standard output");
    return 1;
  }
  return ServeLanguageProtocol(STDIN_FILENO, protocol_out, factory);
}

}  // namespace recase::lsp
