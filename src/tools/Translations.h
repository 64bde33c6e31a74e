#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "tools/Apertium.h"
#include "tools/ModelStore.h"
#include "tools/Translator.h"
#include "tools/TranslatorPage.h"

#include <memory>

namespace quvo {

// The program's translator for the page tools: Apertium where every text's pair is installed
// on the machine, otherwise (and after any Apertium failure) the translator page, with the
// models it needs downloaded into the user's data folder on first use of a pair.
class Translations final : public Translator {
 public:
  explicit Translations(Clock& clock = Clock::shared());
  // Parts given by the caller (tests).
  Translations(std::unique_ptr<Apertium> apertium, std::unique_ptr<TranslatorPage> page);
  ~Translations() override;

  void translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                 const std::optional<std::string>& from, std::function<void(const nlohmann::json& answer)> answer) override;

 private:
  // Before the page: the page's model requests end with it.
  std::unique_ptr<ModelStore> m_models;
  std::unique_ptr<TranslatorPage> m_page;
  std::unique_ptr<Apertium> m_apertium;
  Lifetime m_lifetime;
};

}  // namespace quvo
