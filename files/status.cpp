#include "files/status.h"

#include <cstring>

namespace files {

std::string Status::Message() const {
  switch (kind) {
    case kOk:
      return {};
    case kNotRegularFile:
      return "not a regular file";
    case kSystemError:
      break;
  }
  return std::strerror(error);
}

}  // namespace files
