#pragma once

// A PDF read back with poppler, for the tests of what the chat export writes.
#include <poppler.h>

#include <filesystem>
#include <string>

namespace quvo::test {

// Text in its composed, compatibility form: a text made on the page and one read back
// compare as the same letters however either spells them.
inline std::string normalized(const std::string& text) {
  gchar* folded = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_ALL_COMPOSE);
  std::string plain = folded ? folded : text;
  g_free(folded);
  return plain;
}

// Every page's text as poppler reads it back, as search and copy get it: not normalized,
// so a presentation form where a letter should be is not found.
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
  return out;
}

// How many places a search of the PDF's pages for `word` finds, as a PDF viewer's search
// finds them; -1 when it cannot be read.
inline int pdfFinds(const std::filesystem::path& file, const std::string& word) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return -1;
  int count = 0;
  for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
    PopplerPage* page = poppler_document_get_page(doc, i);
    GList* found = poppler_page_find_text(page, word.c_str());
    count += static_cast<int>(g_list_length(found));
    g_list_free_full(found, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
    g_object_unref(page);
  }
  g_object_unref(doc);
  return count;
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
