#pragma once
// What became of a file operation: done, refused because the target is no regular file, or
// stopped by the system's error.

#include <string>

namespace files {

struct Status {
  enum Kind { kOk, kNotRegularFile, kSystemError };
  Kind kind = kOk;
  int error = 0;  // the system's error number, for kSystemError

  static Status Ok() { return {}; }
  static Status NotRegularFile() { return {kNotRegularFile, 0}; }
  static Status SystemError(int error) { return {kSystemError, error}; }

  bool ok() const { return kind == kOk; }
  // "not a regular file", or the system's text for the error ("Permission denied").
  std::string Message() const;
};

}  // namespace files
