#include "tools/Translations.h"

namespace quvo {

Translations::Translations(Clock& clock)
    : m_models(std::make_unique<ModelStore>(ModelStore::Registry::program(), ModelStore::defaultFolder())),
      m_page(std::make_unique<TranslatorPage>(clock)),
      m_apertium(std::make_unique<Apertium>(clock)) {
  m_page->serveModels(*m_models);
}

Translations::Translations(std::unique_ptr<Apertium> apertium, std::unique_ptr<TranslatorPage> page)
    : m_page(std::move(page)), m_apertium(std::move(apertium)) {}

Translations::~Translations() { m_lifetime.end(); }

void Translations::translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                             const std::optional<std::string>& from,
                             std::function<void(const nlohmann::json& answer)> answer) {
  if (!m_apertium || !m_apertium->canTranslate(texts, to, from)) {
    m_page->translate(id, texts, to, from, std::move(answer));
    return;
  }
  Lifetime::Token alive = m_lifetime.token();
  m_apertium->translate(texts, to, from, [this, alive, id, texts, to, from, answer](const Apertium::Result& result) {
    if (alive.expired()) return;
    if (result.ok) {
      answer(nlohmann::json{{"id", id}, {"ok", true}, {"texts", result.texts}, {"from", result.from},
                            {"engine", "apertium"}});
      return;
    }
    m_page->translate(id, texts, to, from, answer);
  });
}

}  // namespace quvo
