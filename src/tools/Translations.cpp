/*
 * Translates a batch of texts into one language by grouping them by source language and giving
 * each group to an Apertium engine or to a translator page. A group goes to Apertium when it has
 * the language pair, and falls back to the page when Apertium is absent, lacks the pair or fails.
 * The groups share one reference-counted request, which the engines' callbacks keep alive until
 * the last group has reported. Then the translations are put back at their original positions and
 * one final answer goes out, possibly preceded by progress messages from the page.
 */
#include "tools/Translations.h"

#include "tools/LanguageDetector.h"

#include <glib.h>

#include <algorithm>

namespace quvo {

using json = nlohmann::json;

// One request on its way: its texts, its groups and what each group has answered.
struct Translations::Request {
  std::string id;
  std::vector<std::string> texts;
  std::string to;
  std::vector<Group> groups;
  // One slot per group, empty until that group reports; a filled slot also marks the group as
  // finished.
  std::vector<std::optional<json>> results;
  std::vector<std::string> engines;
  std::size_t open = 0;
  // Called once with the final answer, but before that possibly many times with progress, so it
  // must stay callable.
  std::function<void(const json&)> answer;
};

Translations::Translations(Clock& clock)
    : m_models(std::make_unique<ModelStore>(ModelStore::Registry::program(), ModelStore::folderInUse(), clock)),
      m_page(std::make_unique<TranslatorPage>(clock)),
      m_apertium(std::make_unique<Apertium>(clock)),
      m_detect(LanguageDetector::detect) {
  m_page->serveModels(*m_models);
}

Translations::Translations(std::unique_ptr<Apertium> apertium, std::unique_ptr<TranslatorPage> page, Detect detect)
    : m_page(std::move(page)), m_apertium(std::move(apertium)), m_detect(std::move(detect)) {
  if (!m_detect) m_detect = LanguageDetector::detect;
}

// Expires the tokens before the members are destroyed, so a callback that arrives during or after
// destruction returns without touching this object.
Translations::~Translations() { m_lifetime.end(); }

// Groups are in order of first appearance and their indexes ascend. With no source given and
// target "en", the texts "Hola", "123", "Hello", "Adiós", detected as es, en and es, give one
// group, es with indexes 0 and 3; "123" has no letter and is skipped. A given source replaces
// detection for all the texts.
std::vector<Translations::Group> Translations::groups(const std::vector<std::string>& texts, const std::string& to,
                                                      const std::optional<std::string>& from) const {
  std::vector<Group> out;
  const std::string target = LanguageDetector::base(to);
  const std::string given = from && !from->empty() ? LanguageDetector::base(*from) : std::string();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!LanguageDetector::hasLetter(texts[i])) continue;
    const std::string lang = given.empty() ? m_detect(texts[i]) : given;
    // Already in the target language, or in none that can be told: left as it is.
    if (lang.empty() || lang == target) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.lang == lang; });
    // The insertion can move the vector's storage, so the iterator is taken anew from its result.
    if (it == out.end()) it = out.insert(out.end(), Group{lang, {}});
    it->indexes.push_back(i);
  }
  return out;
}

void Translations::translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                             const std::optional<std::string>& from, std::function<void(const json& answer)> answer) {
  auto request = std::make_shared<Request>();
  request->id = id;
  request->texts = texts;
  request->to = to;
  request->groups = groups(texts, to, from);
  request->answer = std::move(answer);
  if (request->groups.empty()) {
    // Nothing needs translating: every text comes back as it was.
    request->answer(json{{"id", id}, {"ok", true}, {"texts", texts}, {"from", LanguageDetector::base(to)}});
    return;
  }
  request->results.resize(request->groups.size());
  request->engines.resize(request->groups.size());
  // Set to the full count before any engine starts: a group that answered at once inside the loop
  // would otherwise bring the count to zero too early.
  request->open = request->groups.size();
  Lifetime::Token alive = m_lifetime.token();
  for (std::size_t k = 0; k < request->groups.size(); ++k) {
    const Group& group = request->groups[k];
    if (!m_apertium || !m_apertium->hasPair(group.lang, to)) {
      onPage(request, k);
      continue;
    }
    std::vector<std::string> part;
    for (std::size_t i : group.indexes) part.push_back(texts[i]);
    m_apertium->translate(part, to, group.lang, [this, alive, request, k](const Apertium::Result& result) {
      if (alive.expired()) return;
      // Results are matched to texts by position alone, so a differing count makes the whole group
      // unusable.
      if (!result.ok || result.texts.size() != request->groups[k].indexes.size()) {
        // The page has the same pair among its models, or says why not.
        onPage(request, k);
        return;
      }
      groupDone(request, k, json{{"ok", true}, {"texts", result.texts}}, "apertium");
    });
  }
}

void Translations::onPage(const std::shared_ptr<Request>& request, std::size_t group) {
  const Group& g = request->groups[group];
  std::vector<std::string> part;
  for (std::size_t i : g.indexes) part.push_back(request->texts[i]);
  // Each group is a request of its own to the page; its progress reaches the caller under
  // the caller's id.
  const std::string sub = request->id + "/" + std::to_string(group);
  Lifetime::Token alive = m_lifetime.token();
  m_page->translate(sub, part, request->to, g.lang, [this, alive, request, group](const json& message) {
    if (alive.expired()) return;
    // A message without "ok" is progress and leaves the group open; one with "ok", true or false,
    // finishes it.
    if (!message.contains("ok")) {
      json progress = message;
      progress["id"] = request->id;
      request->answer(progress);
      return;
    }
    groupDone(request, group, message, "page");
  });
}

void Translations::groupDone(const std::shared_ptr<Request>& request, std::size_t group, const json& result,
                             const std::string& engine) {
  // A second result for the same group is dropped; counting it would complete the request while
  // another group is still open.
  if (request->results[group]) return;
  request->results[group] = result;
  request->engines[group] = engine;
  if (--request->open > 0) return;

  // Starting from the originals leaves skipped texts and those of failed groups unchanged in the
  // answer.
  std::vector<std::string> out = request->texts;
  bool any = false;
  std::optional<json> failure;
  // Every group that failed, so the page names each language, not only the first.
  json failures = json::array();
  for (std::size_t k = 0; k < request->groups.size(); ++k) {
    const json& r = *request->results[k];
    const Group& g = request->groups[k];
    const auto texts = r.find("texts");
    const bool ok = r.value("ok", false) && texts != r.end() && texts->is_array() && texts->size() == g.indexes.size();
    if (ok) {
      for (std::size_t n = 0; n < g.indexes.size(); ++n) {
        if ((*texts)[n].is_string()) out[g.indexes[n]] = (*texts)[n].get<std::string>();
      }
      any = true;
    }
    // A group that failed, or that the page translated only in part, says why.
    if (!ok || r.contains("error")) {
      json f{{"error", r.value("error", std::string("render"))}, {"failed", r.value("failed", g.lang)}};
      if (r.contains("pair") && r["pair"].is_string()) f["pair"] = r["pair"];
      failures.push_back(f);
      if (!failure) failure = std::move(f);
    }
  }
  if (!any) {
    // With no group successful, each one has recorded a failure, so the first is present here.
    json answer{{"id", request->id}, {"ok", false}, {"error", (*failure)["error"]}, {"from", (*failure)["failed"]}};
    if (failure->contains("pair")) answer["pair"] = (*failure)["pair"];
    answer["failures"] = failures;
    request->answer(answer);
    return;
  }
  json answer{{"id", request->id}, {"ok", true}, {"texts", out}, {"from", request->groups.front().lang}};
  if (std::all_of(request->engines.begin(), request->engines.end(),
                  [&](const std::string& e) { return e == request->engines.front(); }) &&
      request->engines.front() == "apertium") {
    answer["engine"] = "apertium";
  }
  if (failure) {
    // Adds the first failure's fields while "ok" stays true: if es succeeds and de fails, the
    // caller gets the es translations, the de originals and "failed" naming de by default.
    answer.update(*failure);
    answer["failures"] = failures;
  }
  request->answer(answer);
}

}  // namespace quvo
