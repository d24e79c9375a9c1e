#include "grafter/tool.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "grafter/graft.h"
#include "grafter/replacement.h"
#include "grafter/resource_container.h"
#include "grafter/stream.h"

namespace grafter {
namespace {

// The names as the result line shows them; files are opened by the whole argument.
constexpr std::size_t kMaxNameLength = 255;

constexpr int kRefused = 1;

void Line(std::ostream& out, std::string_view text) {
  out << text << "\r\n";
  out.flush();
}

std::string Cut(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, length));
}

// " (reason)" for a system error number, or nothing.
std::string Reason(int error) {
  return error != 0 ? " (" + std::string(std::strerror(error)) + ")" : "";
}

int Refuse(std::ostream& out, std::string_view who, std::string_view why) {
  Line(out, std::string(who) + " not changed: " + std::string(why) + ".");
  return kRefused;
}

// What the destination's name leads to.
struct DestinationFile {
  bool exists = false;
  std::string path;  // the file to replace (links followed), or the name to create
  struct stat info {};
};

// Null when the name leads nowhere usable: a link to nothing, a folder that cannot be searched.
std::optional<DestinationFile> FindDestination(const std::string& name) {
  DestinationFile file;
  struct stat link_info {};
  if (::lstat(name.c_str(), &link_info) != 0) {
    if (errno != ENOENT) return std::nullopt;
    file.path = name;
    return file;
  }
  // A symbolic link stays a link: the file it leads to is the one replaced.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(name.c_str(), nullptr), &::free);
  if (real == nullptr || ::stat(real.get(), &file.info) != 0) return std::nullopt;
  file.exists = true;
  file.path = real.get();
  return file;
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

int RunGrafter(std::span<const std::string> arguments, std::ostream& out, const FileIo& io) {
  Line(out, "=== Grafter: resource copier for protected-mode programs ===");
  if (arguments.size() != 2) {
    Line(out, "Usage: Grafter <Source File> <Destination File>");
    return 0;
  }
  const std::string dest_name = Cut(arguments[1], kMaxNameLength);

  FileStream source_stream = FileStream::OpenForReading(arguments[0], io);
  if (source_stream.Failed()) {
    Line(out, "Error opening Source File");
    return 0;
  }
  // Only a search that ends cleanly, at a block or where a block would go, tells what the source
  // holds; a source that ends any other way is damaged, and taking it as "no block" would empty
  // the destination of its resources.
  ResourceContainer source = OpenContainer(std::move(source_stream));
  if (source.found == ScanEnd::kReadFailed) {
    Line(out, "Error reading Source File" + Reason(source.stream.Error()));
    return kRefused;
  }
  if (source.found != ScanEnd::kFound && source.found != ScanEnd::kNotFound) {
    Line(out, "Source File not used: " + std::string(Describe(source.found)) + ".");
    return kRefused;
  }

  const std::optional<DestinationFile> dest_file = FindDestination(arguments[1]);
  if (!dest_file) {
    Line(out, "Error opening Destination File");
    return 0;
  }
  FileStream dest_stream;
  Placement placement;
  if (dest_file->exists) {
    // A file without any write bit is read-only, whoever runs the tool: root could write it,
    // but whoever made it so meant it to stay as it is.
    if (S_ISDIR(dest_file->info.st_mode) || (dest_file->info.st_mode & 0222) == 0) {
      Line(out, "Error opening Destination File");
      return 0;
    }
    dest_stream = FileStream::OpenForUpdate(dest_file->path, io);
    if (dest_stream.Failed()) {
      Line(out, "Error opening Destination File");
      return 0;
    }
    if (!S_ISREG(dest_file->info.st_mode)) {
      return Refuse(out, "Destination File", "it is not a regular file");
    }
    placement = PlaceBlock(dest_stream);
    if (placement.end == ScanEnd::kReadFailed) {
      Line(out, "Error reading Destination File" + Reason(dest_stream.Error()));
      return kRefused;
    }
    if (placement.end != ScanEnd::kFound && placement.end != ScanEnd::kNotFound) {
      return Refuse(out, "Destination File", Describe(placement.end));
    }
    if (placement.over_header) {
      return Refuse(out, "Destination File",
                    "a block there would overwrite the headers that lead to it");
    }
    if (!Fits(placement, source)) {
      return Refuse(out, "Destination File",
                    "the new resources do not fit in front of the records after its resource "
                    "block");
    }
  }

  std::optional<Replacement> replacement = Replacement::Begin(dest_file->path, io);
  if (!replacement) {
    if (!dest_file->exists) {
      Line(out, "Error opening Destination File");
      return 0;
    }
    return Refuse(out, "Destination File", "no new file can be made beside it" + Reason(errno));
  }
  FileStream result = replacement->OpenStream();
  const GraftEnd end =
      WriteGrafted(source, dest_file->exists ? &dest_stream : nullptr, placement, result);
  const int write_error = result.Error();
  const bool closed = result.Close();
  switch (end) {
    case GraftEnd::kSourceReadFailed:
      Line(out, "Error reading Source File; Destination File not changed.");
      return kRefused;
    case GraftEnd::kDestinationReadFailed:
      Line(out, "Error reading Destination File" + Reason(dest_stream.Error()) +
                    "; it was not changed.");
      return kRefused;
    case GraftEnd::kWriteFailed:
      Line(out, "Error writing Destination File" + Reason(write_error) + "; it was not changed.");
      return kRefused;
    case GraftEnd::kDone:
      break;
  }
  if (!closed || !replacement->Commit()) {
    Line(out, "Error writing Destination File" + Reason(closed ? errno : result.Error()) +
                  "; it was not changed.");
    return kRefused;
  }
  Line(out, "Installing new resources to " + dest_name + " - done.");
  return 0;
}

}  // namespace grafter
