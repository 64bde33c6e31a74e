/*
 * Shows one PDF inside the window with poppler and offers zoom, saving a copy, opening it
 * elsewhere and showing its folder. The constructor builds the bar and a spinner with the tools
 * disabled; a successful `open` stores the document and the path, then enables them. Width changes
 * and zoom lead to `layoutPages`, which sizes the drawing area, and `drawPages` then paints into
 * it; both must use the same `scale`, rounding and gaps. `close` drops the document but keeps the
 * path, so the viewer takes no second file and the downloads side keeps the file until the
 * destructor runs.
 */
#include "tools/PdfViewer.h"

#include "model/AppState.h"
#include "model/FileNames.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "model/ShowInFolder.h"
#include "platform/FileManager.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SelfTranslating.h"
#include "web/WebDownloads.h"

#include <giomm/appinfo.h>
#include <giomm/file.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quvo {

namespace fs = std::filesystem;

namespace {

// The pages are drawn this many times smaller while blurred, then blurred and scaled up:
// a glyph ends up smaller than one blurred pixel.
constexpr double kBlurShrink = 8.0;
// In pixels of the shrunken surface: radius 2 averages 5 of them, which cover 40 units once scaled
// up by 8.
constexpr int kBlurRadius = 2;
// Passes add their reach: 3 passes of radius 2 spread a pixel up to 6 small pixels to each side,
// 48 units in the view.
constexpr int kBlurPasses = 3;
// A factor, so zooming in and out cancel except at the limits: from 1, six steps give about 3.81,
// the seventh is clamped to 4, and one step back gives 3.2.
constexpr double kZoomStep = 1.25;

// One horizontal and one vertical box pass over a premultiplied ARGB surface; three of
// them come close to a Gaussian.
void boxBlur(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int radius) {
  // Cairo must finish pending drawing before the pixels are changed directly, and `mark_dirty` at
  // the end tells it that they were.
  surface->flush();
  const int w = surface->get_width(), h = surface->get_height(), stride = surface->get_stride();
  unsigned char* data = surface->get_data();
  // Averages are read from this copy of the row or column, as the results are written in place and
  // would otherwise feed into their neighbours. It is sized for the longer side, so both passes
  // can use it.
  std::vector<unsigned char> line(static_cast<std::size_t>(std::max(w, h)) * 4);
  auto pass = [&](int count, int length, auto at) {
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < length; ++j) std::copy_n(at(i, j), 4, &line[static_cast<std::size_t>(j) * 4]);
      for (int j = 0; j < length; ++j) {
        int sum[4] = {0, 0, 0, 0}, n = 0;
        // The window is cut at the edges and `n` counts what is left: with radius 2, position 0
        // averages positions 0 to 2 and divides by 3, so edges don't darken.
        for (int k = std::max(0, j - radius); k <= std::min(length - 1, j + radius); ++k, ++n) {
          for (int c = 0; c < 4; ++c) sum[c] += line[static_cast<std::size_t>(k) * 4 + c];
        }
        for (int c = 0; c < 4; ++c) at(i, j)[c] = static_cast<unsigned char>(sum[c] / n);
      }
    }
  };
  // `at` takes the line first and the position along it second, so rows and columns differ just in
  // the order of x and y. Rows are `stride` bytes apart, which may be more than 4 bytes a pixel.
  pass(h, w, [&](int y, int x) { return data + y * stride + x * 4; });
  pass(w, h, [&](int x, int y) { return data + y * stride + x * 4; });
  surface->mark_dirty();
}

}  // namespace

// False covers both a desktop with no application for the type and a launch that throws; each is
// logged, and no Glib error leaves this method.
bool DesktopPdfLauncher::open(const fs::path& file) {
  // The application is chosen by the type, not by the file's name: a page may have named
  // the file anything.
  Glib::RefPtr<Gio::AppInfo> app = Gio::AppInfo::get_default_for_type("application/pdf", false);
  if (!app) {
    Log::line("Quvo: no application for PDFs is set up on this desktop");
    return false;
  }
  try {
    return app->launch(Gio::File::create_for_path(file.string()));
  } catch (const Glib::Error& e) {
    Log::line("Quvo: the PDF application did not start: " + std::string(e.what()));
    return false;
  }
}

// Looks for a free name but reserves nothing, so `saveCopy` must still create the file in a way
// that fails when it exists. With "chat.pdf" and "chat 2.pdf" taken, the result is "chat 3.pdf".
fs::path PdfViewer::copyTarget(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path candidate = folder / name;
  const std::string base = FileNames::baseName(name);
  std::string ext = FileNames::extension(name);
  // Affects numbered names only: "notes" is tried as it stands first, then as "notes 2.pdf".
  if (ext.empty()) ext = "pdf";
  // The link itself is looked at, so a link to nothing counts as taken. A look that fails counts
  // as free and ends the loop; creating the file then reports the real error.
  for (unsigned long n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    candidate = folder / (base + " " + std::to_string(n) + "." + ext);
  }
  return candidate;
}

PdfViewer::PdfViewer(Preferences& prefs, AppState& state, FileManager& files, PdfLauncher& launcher)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_prefs(prefs), m_state(state), m_files(files), m_launcher(launcher) {
  set_can_focus(true);
  get_style_context()->add_class("quvo-pdf-viewer");
  // Opaque from the start: while it waits, the spinner stands on the viewer's own ground,
  // not over the chat.
  auto ground = Gtk::CssProvider::create();
  ground->load_from_data(".quvo-pdf-viewer { background-color: rgb(33, 36, 38); }");
  get_style_context()->add_provider(ground, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  m_bar.set_spacing(6);
  m_bar.set_margin_start(10);
  m_bar.set_margin_end(10);
  m_bar.set_margin_top(6);
  m_bar.set_margin_bottom(6);
  m_bar.get_style_context()->add_class("background");

  m_bar.pack_start(tool(m_close, "window-close-symbolic", "Close (Esc)"), Gtk::PACK_SHRINK);
  m_title.set_text("PDF");
  m_title.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  m_title.set_xalign(0);
  markLiteral(G_OBJECT(m_title.gobj()));
  m_bar.pack_start(m_title, Gtk::PACK_EXPAND_WIDGET);
  m_bar.pack_start(tool(m_zoomOut, "zoom-out-symbolic", "Zoom Out"), Gtk::PACK_SHRINK);
  m_bar.pack_start(tool(m_zoomIn, "zoom-in-symbolic", "Zoom In"), Gtk::PACK_SHRINK);
  m_bar.pack_start(tool(m_save, "document-save-symbolic", nullptr), Gtk::PACK_SHRINK);
  // Named when it shows: the download folder is a setting that may change meanwhile.
  m_save.set_has_tooltip(true);
  markSelfTranslating(G_OBJECT(m_save.gobj()));
  m_save.signal_query_tooltip().connect(
      [this](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        tooltip->set_text(saveTip());
        return true;
      },
      false);
  // Opening elsewhere and showing the folder look nothing alike: the theme's "open" is a
  // folder too.
  m_bar.pack_start(tool(m_open, "quvo-arrow-up-forward-app-symbolic", "Open in PDF Viewer"), Gtk::PACK_SHRINK);
  m_bar.pack_start(tool(m_reveal, "folder-open-symbolic", "Show in Folder"), Gtk::PACK_SHRINK);
  // Close stays enabled, so a viewer still waiting for its file can be left.
  for (Gtk::Button* b : {&m_zoomOut, &m_zoomIn, &m_save, &m_open, &m_reveal}) b->set_sensitive(false);

  m_close.signal_clicked().connect([this] { close(); });
  m_zoomOut.signal_clicked().connect([this] { setZoom(m_zoom / kZoomStep); });
  m_zoomIn.signal_clicked().connect([this] { setZoom(m_zoom * kZoomStep); });
  m_save.signal_clicked().connect([this] { saveCopy(); });
  m_open.signal_clicked().connect([this] { openExternally(); });
  m_reveal.signal_clicked().connect([this] { showInFiles(); });

  m_pages.signal_draw().connect(sigc::mem_fun(*this, &PdfViewer::drawPages));
  m_scroll.add(m_pages);
  m_scroll.set_hexpand(true);
  m_scroll.set_vexpand(true);
  // `layoutPages` changes the size request, which can bring another allocation; the width check
  // stops that from going round. While no document is open the width is still recorded, ready for
  // the layout in `open`.
  m_scroll.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    if (a.get_width() == m_fitWidth) return;
    m_fitWidth = a.get_width();
    layoutPages();
  });
  m_body.add(m_scroll);
  m_spinner.set_halign(Gtk::ALIGN_CENTER);
  m_spinner.set_valign(Gtk::ALIGN_CENTER);
  m_spinner.set_size_request(32, 32);
  m_body.add_overlay(m_spinner);
  m_spinner.start();

  pack_start(m_bar, Gtk::PACK_SHRINK);
  pack_start(m_body, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // Must follow `show_all`, which would show the pages again; they stay hidden behind the spinner
  // until `open`.
  m_pages.hide();
}

// Ends the hold that `open` took with `keepShowing`. After `close` the document is already null,
// so it is not released twice.
PdfViewer::~PdfViewer() {
  if (m_file) WebDownloads::stopShowing(*m_file);
  if (m_document) g_object_unref(m_document);
}

// Gives the button back so that it can be packed in the same statement. The buttons take no focus,
// which leaves it on the viewer, where Escape is handled; a null tip leaves the tooltip to the
// caller.
Gtk::Button& PdfViewer::tool(Gtk::Button& button, const char* icon, const char* tip) {
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.set_relief(Gtk::RELIEF_NONE);
  button.set_can_focus(false);
  if (tip) button.set_tooltip_text(L::t(tip));
  button.set_size_request(32, 28);
  return button;
}

// Members are set only after both checks have passed, so a refused file leaves the spinner running
// and another call may still succeed.
bool PdfViewer::open(const fs::path& file) {
  if (m_file) return false;
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_file(Paths::fileURI(file).c_str(), nullptr, &error);
  if (!document) {
    // A locked file answers "encrypted" here: it is refused like an unreadable one.
    Log::line(std::string("Quvo: the PDF cannot be shown: ") + (error ? error->message : ""));
    g_clear_error(&error);
    return false;
  }
  if (poppler_document_get_n_pages(document) <= 0) {
    g_object_unref(document);
    return false;
  }
  m_document = document;
  m_file = file;
  WebDownloads::keepShowing(file);
  showTitle();
  m_spinner.stop();
  m_spinner.hide();
  m_pages.show();
  for (Gtk::Button* b : {&m_zoomOut, &m_zoomIn, &m_save, &m_open, &m_reveal}) b->set_sensitive(true);
  layoutPages();
  grab_focus();
  return true;
}

int PdfViewer::pageCount() const { return m_document ? poppler_document_get_n_pages(m_document) : 0; }

// The page and its text are both owned here and must be released, the text with `g_free`. A page
// without text gives "", as does an index out of range.
std::string PdfViewer::pageText(int index) const {
  if (!m_document || index < 0 || index >= pageCount()) return "";
  PopplerPage* page = poppler_document_get_page(m_document, index);
  if (!page) return "";
  gchar* text = poppler_page_get_text(page);
  std::string out = text ? text : "";
  g_free(text);
  g_object_unref(page);
  return out;
}

void PdfViewer::setNameShown(bool on) {
  if (on == m_nameShown) return;
  m_nameShown = on;
  showTitle();
}

void PdfViewer::showTitle() { m_title.set_text(m_file && m_nameShown ? m_file->filename().string() : "PDF"); }

std::string PdfViewer::saveTip() const {
  return L::fill(L::t("Save to {}"), {Paths::displayName(m_prefs.downloadsURL())});
}

// A redraw is enough: blurred and sharp pages take the same room.
void PdfViewer::setBlurred(bool on) {
  if (on == m_blurred) return;
  m_blurred = on;
  m_pages.queue_draw();
}

void PdfViewer::setZoom(double zoom) {
  m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  layoutPages();
}

// Units per PDF point, fitted to the widest page so that the others keep their relative size. With
// a widest page of 600 points and a view 924 wide, the room is 924 - 24 = 900 and the scale 1.5 at
// zoom 1, 3 at zoom 2.
double PdfViewer::scale() const {
  double widest = 0;
  for (int i = 0; i < pageCount(); ++i) {
    PopplerPage* page = poppler_document_get_page(m_document, i);
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    g_object_unref(page);
    widest = std::max(widest, w);
  }
  if (widest <= 0) return 1.0;
  // Before the first allocation the width is 0 and the room would be -24; the floor of 100 keeps
  // the scale positive.
  const int room = std::max(100, m_fitWidth - 2 * kPageGap);
  return m_zoom * room / widest;
}

void PdfViewer::layoutPages() {
  if (!m_document) return;
  const double s = scale();
  double width = 0, height = kPageGap;
  for (int i = 0; i < pageCount(); ++i) {
    PopplerPage* page = poppler_document_get_page(m_document, i);
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    g_object_unref(page);
    width = std::max(width, w * s);
    // Rounded up exactly as in `drawPages`, or the last page would not end where the area does.
    // Two pages 800 points high at scale 1.5 need 12 + 1212 + 1212 = 2436.
    height += std::ceil(h * s) + kPageGap;
  }
  m_pages.set_size_request(static_cast<int>(width) + 2 * kPageGap, static_cast<int>(height));
  m_pages.queue_draw();
}

bool PdfViewer::drawPages(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->set_source_rgb(0.13, 0.14, 0.15);
  cr->paint();
  if (!m_document) return true;
  double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
  cr->get_clip_extents(cx1, cy1, cx2, cy2);
  const double s = scale();
  const int areaWidth = m_pages.get_allocated_width();
  double y = kPageGap;
  for (int i = 0; i < pageCount(); ++i) {
    PopplerPage* page = poppler_document_get_page(m_document, i);
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    const double pw = w * s, ph = std::ceil(h * s);
    const double x = std::max<double>(kPageGap, (areaWidth - pw) / 2);
    // Rendering is the costly part, so pages outside the clip are skipped; `y` still moves past
    // them below, which keeps later pages in place.
    if (y + ph >= cy1 && y <= cy2) {
      cr->save();
      cr->translate(x, y);
      if (m_blurred) {
        // Only the small blurred picture is ever drawn: the sharp page never reaches the screen.
        const double small = s / kBlurShrink;
        // At least one pixel each way, however small the page. A page 900 wide in the view is
        // rendered about 112 pixels wide.
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, static_cast<int>(w * small)),
                                                   std::max(1, static_cast<int>(h * small)));
        auto sc = Cairo::Context::create(surface);
        sc->set_source_rgb(1, 1, 1);
        sc->paint();
        sc->scale(small, small);
        poppler_page_render(page, sc->cobj());
        for (int p = 0; p < kBlurPasses; ++p) boxBlur(surface, kBlurRadius);
        // The clip is set before scaling up, in the view's units, so the picture's softened edge
        // does not spill over the gap around the page.
        cr->rectangle(0, 0, pw, ph);
        cr->clip();
        cr->scale(kBlurShrink, kBlurShrink);
        cr->set_source(surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_BILINEAR);
        cr->paint();
      } else {
        // Pages are transparent: the paper is painted first.
        cr->set_source_rgb(1, 1, 1);
        cr->rectangle(0, 0, pw, ph);
        cr->fill();
        cr->scale(s, s);
        poppler_page_render(page, cr->cobj());
      }
      cr->restore();
    }
    g_object_unref(page);
    y += ph + kPageGap;
  }
  return true;
}

void PdfViewer::close() {
  if (m_document) {
    g_object_unref(m_document);
    m_document = nullptr;
  }
  m_pages.queue_draw();
  // Emitted last: a listener may remove the viewer in answer, so nothing here uses its members
  // afterwards.
  m_signalClose.emit();
}

bool PdfViewer::on_key_press_event(GdkEventKey* event) {
  if (event->keyval == GDK_KEY_Escape) {
    close();
    return true;
  }
  return Gtk::Box::on_key_press_event(event);
}

namespace {

// The folders of `folder` that do not exist yet, deepest first.
std::vector<fs::path> missingFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // With only /home existing, /home/a/b gives /home/a/b and then /home/a. A link counts as
  // existing even when it leads nowhere.
  for (fs::path f = folder; !f.empty() && !fs::exists(fs::symlink_status(f, ec)); f = f.parent_path()) {
    missing.push_back(f);
    // The root is its own parent, so without this the walk would not end there.
    if (f == f.parent_path()) break;
  }
  return missing;
}

}  // namespace

// Opens the source, makes the folder, then creates the target under a free name and copies into
// it. The copy runs synchronously, and both outcomes after the first check end in a toast.
std::optional<fs::path> PdfViewer::saveCopy() {
  if (!m_file) return std::nullopt;
  auto failed = [this](const std::string& reason) -> std::optional<fs::path> {
    // The system's words may name the file: not over a cover.
    m_state.showToast(L::fill(L::t("Couldn't save the PDF: {}"), {reason}), "dialog-warning-symbolic", std::nullopt,
                      L::t("Couldn't save the PDF"));
    return std::nullopt;
  };
  // The shown file is read before anything is made: a copy that cannot start leaves no
  // folder behind.
  GError* error = nullptr;
  GFile* from = g_file_new_for_path(m_file->c_str());
  GFileInputStream* source = g_file_read(from, nullptr, &error);
  if (!source) {
    const std::string reason = error ? error->message : "";
    g_clear_error(&error);
    g_object_unref(from);
    return failed(reason);
  }
  const fs::path folder = m_prefs.downloadsURL();
  // Must be listed before `create_directories`, after which none would be missing and a failed
  // copy could not tell which folders it had made.
  const std::vector<fs::path> made = missingFolders(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::optional<fs::path> copy;
  std::string reason = ec ? ec.message() : "";
  // A name taken between the look and the copy makes the copy fail rather than replace it.
  for (int attempt = 0; !ec && attempt < 8; ++attempt) {
    const fs::path target = copyTarget(folder, m_file->filename().string());
    GFile* to = g_file_new_for_path(target.c_str());
    GFileOutputStream* sink = g_file_create(to, G_FILE_CREATE_NONE, nullptr, &error);
    if (sink) {
      // Closing the target belongs to the splice, so an error that shows up only on closing also
      // counts as a failed copy.
      const bool whole = g_output_stream_splice(G_OUTPUT_STREAM(sink), G_INPUT_STREAM(source),
                                                static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                                nullptr, &error) >= 0;
      g_object_unref(sink);
      if (whole) {
        copy = target;
      } else {
        reason = error ? error->message : "";
        g_file_delete(to, nullptr, nullptr);  // only what this copy began
      }
      g_object_unref(to);
      // No retry once the target was created: the splice has already read from the source, and a
      // second round would start partway through it.
      break;
    }
    const bool taken = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS);
    reason = error ? error->message : "";
    g_clear_error(&error);
    g_object_unref(to);
    if (!taken) break;
  }
  g_clear_error(&error);
  g_object_unref(source);
  g_object_unref(from);
  if (!copy) {
    // The folders made for it go again when they stayed empty.
    for (const fs::path& f : made) fs::remove(f, ec);
    return failed(reason);
  }
  // The copy's name only where the bar names the file: the privacy settings may hide it.
  const std::string where = Paths::displayName(folder);
  m_state.showToast(m_nameShown ? L::fill(L::t("Saved {} to {}"), {copy->filename().string(), where})
                                : L::fill(L::t("Saved to {}"), {where}),
                    "folder-download-symbolic", Paths::fileURI(*copy));
  return copy;
}

// Hands over the shown file itself, not a saved copy; false while no file has been opened or when
// the launcher reports that none took it.
bool PdfViewer::openExternally() {
  if (!m_file) return false;
  return m_launcher.open(*m_file);
}

void PdfViewer::showInFiles() {
  if (m_file) showInFolder(m_files, m_state, m_file->string());
}

}  // namespace quvo
