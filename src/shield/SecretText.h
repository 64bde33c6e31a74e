#pragma once

#include <cstddef>
#include <string_view>

namespace quvo {

// A password in memory of its own that is wiped when it is no longer needed. Move-only;
// never logged, stored or shown.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  // Zero-terminated; "" when empty.
  const char* c_str() const { return m_data ? m_data : ""; }
  std::size_t size() const { return m_size; }
  // Overwrites the text and frees it.
  void wipe();

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace quvo
