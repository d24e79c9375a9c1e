#include "recase/lsp/framing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace recase::lsp {
namespace {

// Hands out the given bytes in reads of at most `chunk` bytes.
class StringInput : public ByteInput {
 public:
  StringInput(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  long Read(std::span<char> out) override {
    std::size_t n = std::min({chunk_, out.size(), bytes_.size() - pos_});
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool Ready() override { return pos_ < bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

std::string Framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

struct Expected {
  FrameStatus status;
  std::string body;
};

std::vector<Expected> ReadAll(const std::string& bytes, std::size_t chunk) {
  StringInput input(bytes, chunk);
  FrameReader reader(input);
  std::vector<Expected> frames;
  for (;;) {
    Frame frame = reader.Next();
    frames.push_back({frame.status, frame.body});
    if (frame.status == FrameStatus::kEnd) return frames;
  }
}

struct FramingCase {
  const char* name;
  std::string bytes;
  std::vector<Expected> frames;
};

TEST(FrameReaderTest, Table) {
  const std::string big(70000, 'x');
  const FramingCase cases[] = {
      {"two messages back to back",
       Framed("{\"a\":1}") + Framed("[]"),
       {{FrameStatus::kMessage, "{\"a\":1}"},
        {FrameStatus::kMessage, "[]"},
        {FrameStatus::kEnd, ""}}},
      {"other header fields and any case",
       "content-type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:  2 \r\n\r\n{}",
       {{FrameStatus::kMessage, "{}"}, {FrameStatus::kEnd, ""}}},
      {"a body larger than one read",
       Framed(big),
       {{FrameStatus::kMessage, big}, {FrameStatus::kEnd, ""}}},
      {"no Content-Length, then a good message",
       "Content-Type: x\r\n\r\n" + Framed("{}"),
       {{FrameStatus::kBadFrame, ""}, {FrameStatus::kMessage, "{}"}, {FrameStatus::kEnd, ""}}},
      {"a length that is no number",
       "Content-Length: 1x\r\n\r\n" + Framed("{}"),
       {{FrameStatus::kBadFrame, ""}, {FrameStatus::kMessage, "{}"}, {FrameStatus::kEnd, ""}}},
      {"a negative length",
       "Content-Length: -5\r\n\r\n" + Framed("{}"),
       {{FrameStatus::kBadFrame, ""}, {FrameStatus::kMessage, "{}"}, {FrameStatus::kEnd, ""}}},
      {"a header line without colon is passed over",
       "garbage\r\nContent-Length: 2\r\n\r\n{}" + Framed("1"),
       {{FrameStatus::kMessage, "{}"}, {FrameStatus::kMessage, "1"}, {FrameStatus::kEnd, ""}}},
      {"blank lines between messages",
       "\r\n\r\n" + Framed("1") + "\r\n" + Framed("2"),
       {{FrameStatus::kMessage, "1"}, {FrameStatus::kMessage, "2"}, {FrameStatus::kEnd, ""}}},
      {"bytes without any line end",
       std::string(9000, 'z'),
       {{FrameStatus::kBadFrame, ""}, {FrameStatus::kEnd, ""}}},
      {"the input ends inside a body",
       "Content-Length: 10\r\n\r\n{\"a\"",
       {{FrameStatus::kEnd, ""}}},
      {"the input ends inside the header", "Content-Len", {{FrameStatus::kEnd, ""}}},
  };
  for (const FramingCase& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      std::vector<Expected> frames = ReadAll(c.bytes, chunk);
      ASSERT_EQ(frames.size(), c.frames.size()) << c.name << " chunk " << chunk;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].status, c.frames[i].status) << c.name << " frame " << i;
        EXPECT_EQ(frames[i].body, c.frames[i].body) << c.name << " frame " << i;
      }
    }
  }
}

TEST(FrameReaderTest, ABodyTooLargeIsSkippedAndReadingGoesOn) {
  StringInput input("Content-Length: 101\r\n\r\n" + std::string(101, '{') + Framed("{}"), 7);
  FrameReader reader(input, /*max_body_bytes=*/100);
  EXPECT_EQ(reader.Next().status, FrameStatus::kBadFrame);
  EXPECT_EQ(reader.Next().body, "{}");
  EXPECT_EQ(reader.Next().status, FrameStatus::kEnd);
}

TEST(FrameReaderTest, OnlyCompleteFramesAreTakenWithoutWaiting) {
  StringInput input(Framed("1") + Framed("2") + "Content-Length: 10\r\n\r\n{\"a", 1 << 20);
  FrameReader reader(input);
  EXPECT_EQ(reader.Next().body, "1");
  std::optional<Frame> second = reader.NextIfComplete();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "2");
  EXPECT_FALSE(reader.NextIfComplete());  // begun, not finished: nothing taken
  EXPECT_FALSE(reader.NextIfComplete());
  EXPECT_EQ(reader.Next().status, FrameStatus::kEnd);
}

TEST(FrameReaderTest, NextIfCompleteReadsWhatHasArrived) {
  StringInput input(Framed("1") + Framed("2"), 5);
  FrameReader reader(input);
  std::vector<std::string> bodies;
  while (std::optional<Frame> frame = reader.NextIfComplete())
    bodies.push_back(frame->body);
  // Five bytes at a time arrive: no frame is complete after the first read.
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(reader.Next().body, "1");
}

TEST(WriteFrameTest, WritesHeaderAndBodyAndFailsOnAClosedPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(WriteFrame(fds[1], "{\"x\":\"\xC3\xA4\"}"));
  char buffer[64] = {};
  long n = read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "Content-Length: 10\r\n\r\n{\"x\":\"\xC3\xA4\"}");
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(WriteFrame(fds[1], "{}"));
  close(fds[1]);
}

}  // namespace
}  // namespace recase::lsp
