/*
 * Keeps a text in one zero-terminated malloc block that has a single owner: a move hands the block
 * over and leaves the source empty, and wipe overwrites it before freeing.
 */
#include "shield/SecretText.h"

#include <cstdlib>
#include <cstring>
#include <string.h>

namespace quvo {

SecretText::SecretText(std::string_view text) : m_size(text.size()) {
  m_data = static_cast<char*>(std::malloc(m_size + 1));
  if (!m_data) {
    m_size = 0;
    return;
  }
  std::memcpy(m_data, text.data(), m_size);
  m_data[m_size] = '\0';
}

SecretText::SecretText(SecretText&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
  other.m_data = nullptr;
  other.m_size = 0;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    m_data = other.m_data;
    m_size = other.m_size;
    other.m_data = nullptr;
    other.m_size = 0;
  }
  return *this;
}

void SecretText::wipe() {
  if (m_data) {
    // explicit_bzero, since a memset right before free may be optimised away.
    explicit_bzero(m_data, m_size + 1);
    std::free(m_data);
  }
  m_data = nullptr;
  m_size = 0;
}

}  // namespace quvo
