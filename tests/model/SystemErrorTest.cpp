// System errors are said in the interface's language, as short phrases that fit inside the
// interface's sentences, never as the system's own English text.
#include "model/L.h"
#include "model/SystemError.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace quvo {
namespace {

TEST(SystemError, EachErrorHasAShortPhraseInEnglishAndArabic) {
  L::detail::Catalog catalog;
  catalog.load(L::detail::buildTable(Resources::read("quvo-ar.json")));
  struct Case {
    int number;
    const char* english;
    const char* arabic;
  };
  const std::vector<Case> cases = {
      {ENOSPC, "the disk is full", "القرص ممتلئ"},
      {EDQUOT, "your disk quota is used up", "نفدت حصتك من القرص"},
      {EACCES, "permission was denied", "رُفض الإذن"},
      {EPERM, "permission was denied", "رُفض الإذن"},
      {EROFS, "the disk is read-only", "القرص للقراءة فقط"},
      {EIO, "the disk could not be read or written", "تعذّرت القراءة من القرص أو الكتابة عليه"},
      {EISDIR, "a folder stands where a file should be", "يوجد مجلد في مكان الملف"},
      // Numbers the table does not know share the general phrase.
      {EXDEV, "an unexpected system error occurred", "حدث خطأ غير متوقع في النظام"},
      {0, "an unexpected system error occurred", "حدث خطأ غير متوقع في النظام"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.number));
    EXPECT_EQ(SystemError::phrase(c.number), c.english);
    EXPECT_EQ(catalog.find(c.english), std::optional<std::string>(c.arabic));
  }
  // Every phrase the table gives has its Arabic text, and none is the system's own wording.
  for (int number = 0; number < 134; ++number) {
    const std::string phrase(SystemError::phrase(number));
    EXPECT_TRUE(catalog.find(phrase).has_value()) << phrase;
    if (number != 0) {
      EXPECT_NE(phrase, std::strerror(number));
    }
  }
}

}  // namespace
}  // namespace quvo
