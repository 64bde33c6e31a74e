/*
 * Translates batches of texts by running an external program once per source language and putting
 * the results back at their original positions. translate splits a batch into groups and queues it
 * as a job; pump starts a job only when none is running; next runs the front group and is called
 * again from its completion until no group is left; finish reports the result and pumps the queue.
 * The job, the process and the run number are shared between these steps without a lock, so they
 * all belong on the main loop's thread.
 */
#include "tools/Apertium.h"

#include "platform/Escaped.h"
#include "tools/LanguageDetector.h"

#include <gio/gio.h>

#include <map>
#include <sstream>

namespace quvo {

namespace {

const std::map<std::string, std::string>& codes() {
  static const std::map<std::string, std::string> table = {
      {"en", "eng"}, {"es", "spa"}, {"ca", "cat"}, {"gl", "glg"}, {"eo", "epo"}, {"eu", "eus"}, {"sh", "hbs"},
      {"is", "isl"}, {"mk", "mkd"}, {"fr", "fra"}, {"pt", "por"}, {"it", "ita"}, {"oc", "oci"}, {"ar", "ara"},
      {"ro", "ron"}, {"nb", "nob"}, {"nn", "nno"}, {"da", "dan"}, {"sv", "swe"}, {"de", "deu"}, {"nl", "nld"},
  };
  return table;
}

std::string trimmed(const std::string& text) {
  gchar* copy = g_strdup(text.c_str());
  std::string out = g_strstrip(copy);
  g_free(copy);
  return out;
}

}  // namespace

Apertium::Apertium(Clock& clock, std::string program, std::optional<std::set<std::string>> modes, Detect detect)
    : m_clock(clock), m_program(std::move(program)), m_modes(std::move(modes)), m_detect(std::move(detect)) {
  if (!m_detect) m_detect = LanguageDetector::detect;
}

Apertium::~Apertium() {
  // The lifetime ends first: cancelling still leads to a completion later, which must find its
  // token expired instead of touching this object. Jobs not yet finished are dropped without a
  // call to done.
  m_lifetime.end();
  if (m_cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(m_cancellable));
    g_object_unref(m_cancellable);
  }
  if (m_process) {
    g_subprocess_force_exit(G_SUBPROCESS(m_process));
    g_object_unref(m_process);
  }
}

// Region and case are dropped before the lookup, so "es-MX" gives "spa". A code that is already
// three letters long is not a key and gives "".
std::string Apertium::code3(const std::string& code) {
  auto it = codes().find(LanguageDetector::base(code));
  return it == codes().end() ? std::string() : it->second;
}

// Escaping turns a literal "<div>" within a text into "&lt;div&gt;", so unwrap can take the real
// tags as boundaries.
std::string Apertium::wrap(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    out += "<div>";
    out += escaped;
    out += "</div>";
    g_free(escaped);
  }
  return out;
}

// Gives exactly count texts or nothing, so that each result can be matched to its index; further
// divs are ignored. For "<div>hola</div>", open is 0 and close is 9, so the inner text is the 4
// characters from 5 on, and the search goes on at 15.
std::optional<std::vector<std::string>> Apertium::unwrap(const std::string& html, std::size_t count) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (out.size() < count) {
    std::size_t open = html.find("<div>", at);
    if (open == std::string::npos) return std::nullopt;
    std::size_t close = html.find("</div>", open);
    if (close == std::string::npos) return std::nullopt;
    std::string inner = html.substr(open + 5, close - open - 5);
    // Back from the markup: the entities the escape made, and any the translator wrote.
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    // "&amp;" comes last so that nothing is decoded twice: a text that held "&lt;" arrives as
    // "&amp;lt;" and must end as "&lt;", not "<". Searching on from p + 1 likewise keeps a
    // restored "&" from being read again.
    for (const auto& [from, to] : entities) {
      for (std::size_t p = inner.find(from); p != std::string::npos; p = inner.find(from, p + 1)) {
        inner.replace(p, std::char_traits<char>::length(from), to);
      }
    }
    out.push_back(std::move(inner));
    at = close + 6;
  }
  return out;
}

const std::set<std::string>& Apertium::modes() {
  if (m_modes) return *m_modes;
  // The set exists before the program is run, so a failed start or listing leaves it empty and is
  // not tried again. The first call blocks until the program ends.
  m_modes.emplace();
  const gchar* argv[] = {m_program.c_str(), "-l", nullptr};
  GSubprocess* p = g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                     nullptr);
  if (!p) return *m_modes;
  gchar* out = nullptr;
  if (g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr) && out) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      line = trimmed(line);
      if (!line.empty()) m_modes->insert(line);
    }
  }
  g_free(out);
  g_object_unref(p);
  return *m_modes;
}

// Groups keep the order in which their languages first appear. With detection and target "en", the
// texts "Hola", "12", "Hello", "Adiós" give one group, "es" with indexes 0 and 3. A given "from"
// replaces detection for every text, and a text whose language is unknown joins no group and so
// stays unchanged.
std::deque<Apertium::Group> Apertium::groups(const std::vector<std::string>& texts, const std::string& to,
                                             const std::optional<std::string>& from) {
  std::deque<Group> out;
  const std::string target = LanguageDetector::base(to);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string text = trimmed(texts[i]);
    if (!LanguageDetector::hasLetter(text)) continue;
    std::string lang = from && !from->empty() ? LanguageDetector::base(*from) : m_detect(text);
    if (lang.empty() || lang == target) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.source == lang; });
    if (it == out.end()) {
      out.push_back({lang, {}});
      // push_back invalidates a deque's iterators, so the position is taken anew.
      it = out.end() - 1;
    }
    it->indexes.push_back(i);
  }
  return out;
}

bool Apertium::hasPair(const std::string& from, const std::string& to) {
  const std::string source = code3(from), target = code3(to);
  return !source.empty() && !target.empty() && source != target && modes().count(source + "-" + target) != 0;
}

bool Apertium::canTranslate(const std::vector<std::string>& texts, const std::string& to,
                            const std::optional<std::string>& from) {
  std::string target = code3(to);
  if (target.empty()) return false;
  auto parts = groups(texts, to, from);
  // Nothing to translate counts as false here, whereas translate reports success for the same
  // input.
  if (parts.empty()) return false;
  for (const Group& g : parts) {
    std::string source = code3(g.source);
    if (source.empty() || !modes().count(source + "-" + target)) return false;
  }
  return true;
}

void Apertium::translate(const std::vector<std::string>& texts, const std::string& to,
                         const std::optional<std::string>& from, Done done) {
  auto job = std::make_unique<Job>();
  job->texts = texts;
  job->target = to;
  // The output starts as a copy of the input, so texts outside every group keep their place and
  // content.
  job->out = texts;
  job->parts = groups(texts, to, from);
  job->done = std::move(done);
  // With no group left, done runs before translate returns, and without waiting for queued jobs.
  if (job->parts.empty()) {
    job->done(Result{true, texts, LanguageDetector::base(to)});
    return;
  }
  m_queue.push_back(std::move(job));
  pump();
}

void Apertium::pump() {
  if (m_job || m_queue.empty()) return;
  m_job = std::move(m_queue.front());
  m_queue.pop_front();
  next();
}

namespace {
struct RunCall {
  Lifetime::Token alive;
  unsigned run;
  std::function<void(bool ok, std::string out)> done;
};
}  // namespace

void Apertium::next() {
  if (!m_job) return;
  if (m_job->parts.empty()) {
    finish(true);
    return;
  }
  const Group& group = m_job->parts.front();
  std::string mode = code3(group.source) + "-" + code3(m_job->target);
  std::vector<std::string> texts;
  // The original texts are sent, with their outer whitespace; groups trimmed only its own copies.
  for (std::size_t i : group.indexes) texts.push_back(m_job->texts[i]);

  Lifetime::Token alive = m_lifetime.token();
  m_deadline = m_clock.after(kGroupLimitSeconds, [this, alive] {
    if (!alive.expired()) finish(false);
  });
  // The text goes in as an argument vector and standard input only, never through a shell.
  const gchar* argv[] = {m_program.c_str(), "-u", "-f", "html", mode.c_str(), nullptr};
  GError* error = nullptr;
  auto* process = g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      &error);
  if (!process) {
    if (error) g_error_free(error);
    finish(false);
    return;
  }
  m_process = process;
  m_cancellable = g_cancellable_new();
  unsigned run = ++m_run;
  std::size_t count = texts.size();
  auto* call = new RunCall{alive, run, [this, count](bool ok, std::string out) {
                             auto translated = ok ? unwrap(out, count) : std::nullopt;
                             // A failed run or a wrong number of divs fails the whole job,
                             // including groups already translated.
                             if (!translated || !m_job) {
                               finish(false);
                               return;
                             }
                             const Group& g = m_job->parts.front();
                             for (std::size_t k = 0; k < g.indexes.size(); ++k) m_job->out[g.indexes[k]] = (*translated)[k];
                             m_job->froms.push_back(g.source);
                             m_job->parts.pop_front();
                             next();
                           }};
  g_subprocess_communicate_utf8_async(
      process, wrap(texts).c_str(), G_CANCELLABLE(m_cancellable),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Ownership of the call returns here, so it is freed on every path, also when the object
        // is gone.
        std::unique_ptr<RunCall> call(static_cast<RunCall*>(data));
        gchar* out = nullptr;
        GError* error = nullptr;
        bool ok = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, &error);
        // Output of a process that was killed or exited with an error may be incomplete, so it is
        // not used. The exit status may only be read after a normal exit.
        ok = ok && g_subprocess_get_if_exited(G_SUBPROCESS(source)) && g_subprocess_get_exit_status(G_SUBPROCESS(source)) == 0;
        std::string text = out ? out : "";
        g_free(out);
        if (error) g_error_free(error);
        // A run that timed out, or that belongs to a job that ended: its output is dropped.
        if (call->alive.expired()) return;
        try {
          call->done(ok, std::move(text));
        } catch (...) {
          logEscaped("Apertium's answer");
        }
      },
      call);
  // The run number lets a late completion find it is no longer current.
  auto current = call->done;
  // Replacing done after the start is sound because the completion comes from the main loop, not
  // from within the call above. A stale run returns without releasing anything: finish has already
  // done so, and the members may now hold a newer process.
  call->done = [this, run, current](bool ok, std::string out) {
    if (run != m_run || !m_process) return;
    g_object_unref(m_process);
    m_process = nullptr;
    g_object_unref(m_cancellable);
    m_cancellable = nullptr;
    current(ok, std::move(out));
  };
}

void Apertium::finish(bool ok) {
  m_deadline.cancel();
  // Makes the completion of a run stopped here stale, so it can neither fill in nor fail the next
  // job.
  ++m_run;
  if (m_process) {
    g_cancellable_cancel(G_CANCELLABLE(m_cancellable));
    g_object_unref(m_cancellable);
    m_cancellable = nullptr;
    g_subprocess_force_exit(G_SUBPROCESS(m_process));
    g_object_unref(m_process);
    m_process = nullptr;
  }
  if (!m_job) return;
  // The job is moved out before done runs, so a callback that calls translate finds the place
  // free. The next queued job then starts at once, and the pump below does nothing.
  std::unique_ptr<Job> job = std::move(m_job);
  Result result;
  result.ok = ok;
  if (ok) {
    result.texts = job->out;
    result.from = job->froms.empty() ? std::string() : job->froms.front();
  }
  job->done(result);
  pump();
}

}  // namespace quvo
