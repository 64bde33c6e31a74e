#pragma once

#include <glib-object.h>

namespace quvo {

// Marks on interface objects that the live relabelling (the sweep that puts the current
// language's texts in place) leaves alone.
//
// Self-translating: the object sets its own texts through L::t and redraws them when the
// language changes, so the sweep stops there, with nothing inside it touched either.
//
// Literal: the object shows the user's own text (a number's name, a quick reply), which
// must not be taken for interface text even when it reads like a key of the table. A
// menu item says the same with the Boolean attribute of the same name.

inline constexpr const char* kSelfTranslatingKey = "quvo-self-translating";
inline constexpr const char* kLiteralKey = "quvo-literal";

inline void markSelfTranslating(GObject* object) {
  if (object) g_object_set_data(object, kSelfTranslatingKey, GINT_TO_POINTER(1));
}
inline bool isSelfTranslating(GObject* object) {
  return object && g_object_get_data(object, kSelfTranslatingKey) != nullptr;
}

inline void markLiteral(GObject* object) {
  if (object) g_object_set_data(object, kLiteralKey, GINT_TO_POINTER(1));
}
inline bool isLiteral(GObject* object) { return object && g_object_get_data(object, kLiteralKey) != nullptr; }

}  // namespace quvo
