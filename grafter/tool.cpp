#include "grafter/tool.h"

#include <string_view>
#include <utility>

#include "grafter/resource_container.h"
#include "grafter/stream.h"

namespace grafter {
namespace {

constexpr std::size_t kMaxNameLength = 255;
// File names are cut to this length before a file is opened or created.
constexpr std::size_t kMaxPathLength = 79;

void Line(std::ostream& out, std::string_view text) {
  out << text << "\r\n";
  out.flush();
}

std::string Cut(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, length));
}

}  // namespace

std::vector<std::string> SplitArguments(std::span<const char* const> arguments) {
  std::vector<std::string> pieces;
  for (const char* argument : arguments) {
    std::string piece;
    for (const char* c = argument; *c != '\0'; ++c) {
      if (static_cast<unsigned char>(*c) <= 0x20) {
        if (!piece.empty()) pieces.push_back(std::move(piece));
        piece.clear();
      } else {
        piece.push_back(*c);
      }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

int RunGrafter(std::span<const std::string> arguments, std::ostream& out) {
  Line(out, "=== Grafter: resource copier for protected-mode programs ===");
  if (arguments.size() != 2) {
    Line(out, "Usage: Grafter <Source File> <Destination File>");
    return 0;
  }
  const std::string source_name = Cut(arguments[0], kMaxNameLength);
  const std::string dest_name = Cut(arguments[1], kMaxNameLength);

  FileStream source_stream = FileStream::OpenForReading(Cut(source_name, kMaxPathLength));
  if (source_stream.Failed()) {
    Line(out, "Error opening Source File");
    return 0;
  }
  // A source whose search ends anywhere but at a block simply has none: it hands over an empty
  // index. Only a block that is there but damaged stops the run.
  ResourceContainer source_container = OpenContainer(std::move(source_stream));
  if (source_container.found == ScanEnd::kReadFailed) {
    Line(out, "Error reading Source File");
    return 1;
  }
  if (source_container.found == ScanEnd::kDamagedIndex) {
    Line(out, "Source File not used: " + std::string(Describe(source_container.found)) + ".");
    return 1;
  }

  // Only a file that does not exist is created: an existing file that cannot be opened for
  // writing is reported, never emptied.
  FileStream dest_stream = FileStream::OpenForUpdate(Cut(dest_name, kMaxPathLength));
  if (dest_stream.Failed()) dest_stream = FileStream::CreateNew(Cut(dest_name, kMaxPathLength));
  if (dest_stream.Failed()) {
    Line(out, "Error opening Destination File");
    return 0;
  }

  // The probe only learns where the block goes; a destination it cannot place a block in
  // safely is left exactly as it was.
  ResourceContainer dest_probe = OpenContainer(std::move(dest_stream));
  if (dest_probe.found != ScanEnd::kFound && dest_probe.found != ScanEnd::kNotFound) {
    Line(out, "Destination File not changed: " + std::string(Describe(dest_probe.found)) + ".");
    return 1;
  }
  const int32_t start = dest_probe.start;
  dest_stream = ReleaseStream(std::move(dest_probe));
  dest_stream.Seek(start);

  FileStream old_source = TransferBlock(source_container, std::move(dest_stream));
  if (!old_source.Close()) {
    // The copied data are incomplete, so no index is written that would make them look whole.
    Line(out, "Error reading Source File");
    return 2;
  }
  if (!CloseContainer(std::move(source_container))) {
    Line(out, "Error writing Destination File");
    return 2;
  }
  Line(out, "Installing new resources to " + dest_name + " - done.");
  return 0;
}

}  // namespace grafter
