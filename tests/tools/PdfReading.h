#pragma once

// A PDF read back with poppler, for the tests of what the chat export writes.
#include <poppler.h>

#include <filesystem>
#include <string>

namespace quvo::test {

// Text as poppler gives Arabic back: in its presentation forms, compared as the letters
// they stand for.
inline std::string normalized(const std::string& text) {
  gchar* folded = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_ALL_COMPOSE);
  std::string plain = folded ? folded : text;
  g_free(folded);
  return plain;
}

// Every page's text as poppler reads it back, normalized.
inline std::string pdfText(const std::filesystem::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return "";
  std::string out;
  for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
    PopplerPage* page = poppler_document_get_page(doc, i);
    gchar* text = poppler_page_get_text(page);
    out += text ? text : "";
    out += "\n";
    g_free(text);
    g_object_unref(page);
  }
  g_object_unref(doc);
  return normalized(out);
}

// How many pictures the PDF's pages hold; 0 when it cannot be read.
inline int pdfPictures(const std::filesystem::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return 0;
  int count = 0;
  for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
    PopplerPage* page = poppler_document_get_page(doc, i);
    GList* images = poppler_page_get_image_mapping(page);
    count += static_cast<int>(g_list_length(images));
    poppler_page_free_image_mapping(images);
    g_object_unref(page);
  }
  g_object_unref(doc);
  return count;
}

}  // namespace quvo::test
