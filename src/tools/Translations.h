#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "tools/Apertium.h"
#include "tools/ModelStore.h"
#include "tools/Translator.h"
#include "tools/TranslatorPage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo {

// The program's translator for the page tools. Each text's language is told on its own
// (or is the caller's "from"); texts already in the target language, and texts whose
// language cannot be told, are left as they are. The others go in groups, one per
// language, each to the engine that has its pair: Apertium where the pair is installed on
// the machine, otherwise (and after an Apertium failure) the translator page, with the
// models it needs downloaded into Quvo's own data folder
// ($XDG_DATA_HOME/Quvo/translation-models) on first use of a pair.
//
// The answers for one request, relayed to the caller with the request's id:
//   progress of the translator page, as it reports it ({"progress", "phase", "pair"});
//   one final answer: {"ok": true, "texts", "from"} with every text in its place and the
//   first group's language, plus "engine": "apertium" when Apertium did all of it; when a group
//   failed and another did not, also that group's "error", its language as "failed" and
//   the model "pair" it concerned; when every group failed, {"ok": false, "error", "from"
//   (the failed group's language), "pair"}.
class Translations final : public Translator {
 public:
  using Detect = std::function<std::string(const std::string& text)>;

  explicit Translations(Clock& clock = Clock::shared());
  // Parts given by the caller (tests); `apertium` may be null (no on-device translation).
  Translations(std::unique_ptr<Apertium> apertium, std::unique_ptr<TranslatorPage> page, Detect detect = {});
  ~Translations() override;

  void translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                 const std::optional<std::string>& from, std::function<void(const nlohmann::json& answer)> answer) override;

 private:
  struct Group {
    std::string lang;
    std::vector<std::size_t> indexes;
  };
  struct Request;
  std::vector<Group> groups(const std::vector<std::string>& texts, const std::string& to,
                            const std::optional<std::string>& from) const;
  void onPage(const std::shared_ptr<Request>& request, std::size_t group);
  void groupDone(const std::shared_ptr<Request>& request, std::size_t group, const nlohmann::json& result,
                 const std::string& engine);

  // Before the page: the page's model requests end with it.
  std::unique_ptr<ModelStore> m_models;
  std::unique_ptr<TranslatorPage> m_page;
  std::unique_ptr<Apertium> m_apertium;
  Detect m_detect;
  Lifetime m_lifetime;
};

}  // namespace quvo
