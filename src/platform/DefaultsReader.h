#pragma once

#include "platform/Defaults.h"

#include <cstddef>
#include <memory>
#include <string>

namespace quvo {

// The settings file, fed as it is read: takes the file apart value by value, each value
// within its own depth and size limits (Defaults::kMaxValueDepth, kMaxValueBytes), and
// gives what could be read and what was lost on the way.
class DefaultsReader {
 public:
  // The stored form's mark, its "format" member.
  static constexpr const char* kFormat = "quvo-defaults";

  DefaultsReader();
  ~DefaultsReader();
  DefaultsReader(const DefaultsReader&) = delete;
  DefaultsReader& operator=(const DefaultsReader&) = delete;

  // Takes the next bytes; false once nothing more is wanted (the file's object ended with
  // something after it, or the structure broke).
  bool feed(const char* p, std::size_t n);
  // What the file gave. `stopped` says why reading stopped early; empty when the file was
  // read to its end.
  Defaults::Decoded finish(const std::string& stopped);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace quvo
