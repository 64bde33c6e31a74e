#pragma once

#include <memory>

namespace quvo {

// Lets deferred work find out whether the object that armed it still exists. The owner
// keeps a Lifetime member; callbacks capture `token()` and do nothing once it expired.
class Lifetime {
 public:
  using Token = std::weak_ptr<void>;

  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Token token() const { return m_alive; }
  // Ends every token handed out so far, before the owner itself goes.
  void end() { m_alive = std::make_shared<char>(0); }

 private:
  std::shared_ptr<void> m_alive = std::make_shared<char>(0);
};

}  // namespace quvo
