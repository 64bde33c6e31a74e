#pragma once

#include <optional>
#include <string>

namespace quvo {

// The unread badge on the application's launcher icon.
class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  // None removes the badge; a decimal count shows it; "•" marks unread chats without a
  // count.
  virtual void setLabel(const std::optional<std::string>& label) = 0;
  virtual const std::optional<std::string>& label() const = 0;
};

// The taskbar's launcher entry (com.canonical.Unity.LauncherEntry on the session bus,
// read by docks and taskbars that show counts). It has no text badge: a count shows as
// the count, and "•" as the urgent state.
class DesktopLauncherBadge final : public LauncherBadge {
 public:
  explicit DesktopLauncherBadge(std::string desktopId);
  void setLabel(const std::optional<std::string>& label) override;
  const std::optional<std::string>& label() const override { return m_label; }

 private:
  std::string m_desktopId;
  std::optional<std::string> m_label;
};

}  // namespace quvo
