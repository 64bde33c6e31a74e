#pragma once

// A PDF read back with poppler, for the tests of what the chat export writes.
#include <poppler.h>

#include <filesystem>

namespace quvo::test {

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
