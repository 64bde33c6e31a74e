#include "tools/Translations.h"

namespace quvo {

Translations::Translations(Clock& clock)
    : m_models(std::make_unique<ModelStore>(ModelStore::Registry::program(), ModelStore::defaultFolder())),
      m_page(std::make_unique<TranslatorPage>(clock)) {
  m_page->serveModels(*m_models);
}

Translations::~Translations() = default;

void Translations::translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                             const std::optional<std::string>& from,
                             std::function<void(const nlohmann::json& answer)> answer) {
  m_page->translate(id, texts, to, from, std::move(answer));
}

}  // namespace quvo
