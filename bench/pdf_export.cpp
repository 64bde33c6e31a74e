// The time a chat export takes from the start of its rendering to the PDF's bytes, for a
// chat of about 3 MB of HTML: 9,000 messages in English and Arabic with 45 pictures as
// data: addresses, laid out as the page tools lay out an export. The 0.4 s settle before
// printing is counted. Runs under a display; prints each run, the median, the pages and
// the PDF's size. Optional argument: the number of runs (default 5).
#include "platform/Clock.h"
#include "tools/PdfMaker.h"

#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// A noisy 96 x 72 picture as a PNG data: address (noise does not compress, as photos do not).
std::string picture(unsigned seed) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 96, 72);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < 72; ++y) {
    for (int x = 0; x < 96 * 4; ++x) {
      seed = seed * 1103515245u + 12345u;
      data[y * stride + x] = static_cast<unsigned char>(seed >> 16);
    }
  }
  cairo_surface_mark_dirty(s);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* out, const unsigned char* bytes, unsigned int length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  std::string out = std::string("data:image/png;base64,") + base64;
  g_free(base64);
  return out;
}

std::string chat() {
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Family</title><style>"
      "body{font-family:'DejaVu Sans',sans-serif;font-size:12px;margin:24px;color:#111}"
      ".m{margin:6px 0;padding:6px 10px;border-radius:8px;max-width:70%;break-inside:avoid}"
      ".in{background:#fff;border:1px solid #ddd}.out{background:#dcf8c6;margin-left:auto}"
      ".who{font-weight:600;font-size:11px;color:#075e54}.t{font-size:10px;color:#777;text-align:right}"
      "img{max-width:240px;display:block;border-radius:6px}</style></head><body><h1>Family</h1>";
  const std::vector<std::string> lines = {
      "Are we still on for dinner on Saturday? I can bring the salad and something sweet for later.",
      "مرحبا، هل ما زلنا على موعد العشاء يوم السبت؟ سأحضر السلطة وشيئا حلوا.",
      "The train was late again, I will be there in twenty minutes. Start without me if you are hungry.",
      "شكرا جزيلا على الصور، إنها رائعة! متى سنلتقي مرة أخرى؟",
  };
  std::vector<std::string> pictures;
  for (unsigned i = 0; i < 6; ++i) pictures.push_back(picture(i + 1));
  for (int i = 0; i < 9000; ++i) {
    const bool out = i % 3 == 0;
    html += std::string("<div class=\"m ") + (out ? "out" : "in") + "\"" + (i % 2 ? " dir=\"rtl\"" : "") + ">";
    if (!out) html += "<div class=\"who\">Sender " + std::to_string(i % 7) + "</div>";
    if (i % 200 == 100) html += "<img src=\"" + pictures[(i / 200) % pictures.size()] + "\">";
    html += "<div>" + lines[i % lines.size()] + " (" + std::to_string(i) + ")</div>";
    html += "<div class=\"t\">" + std::to_string(8 + i % 12) + ":" + std::to_string(10 + i % 50) + "</div></div>";
  }
  return html + "</body></html>";
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string html = chat();
  std::printf("chat: %.2f MB of HTML\n", html.size() / 1e6);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    quvo::PdfMaker maker(html, quvo::Clock::shared());
    std::optional<std::optional<std::string>> result;
    const auto start = std::chrono::steady_clock::now();
    maker.run([&](std::optional<std::string> pdf) { result = std::move(pdf); });
    while (!result) g_main_context_iteration(nullptr, TRUE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!*result) {
      std::printf("run %d: the rendering failed\n", run + 1);
      return 1;
    }
    times.push_back(seconds);
    GError* error = nullptr;
    GBytes* bytes = g_bytes_new((*result)->data(), (*result)->size());
    PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
    g_bytes_unref(bytes);
    std::printf("run %d: %.2f s, %d pages, %.2f MB of PDF\n", run + 1, seconds,
                doc ? poppler_document_get_n_pages(doc) : -1, (*result)->size() / 1e6);
    if (doc) g_object_unref(doc);
    g_clear_error(&error);
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.2f s (fastest %.2f s, slowest %.2f s)\n", times[times.size() / 2], times.front(), times.back());
  return 0;
}
