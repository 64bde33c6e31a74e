/*
 * Joins the number into a fixed sentence, in English for every language but "ar", where the value
 * first picks the form of the minute word.
 */
#include "settings/LockAfterLabel.h"

namespace quvo {

std::string lockAfterLabel(std::int64_t minutes, std::string_view language) {
  const std::string n = std::to_string(minutes);
  if (language != "ar") return "Lock after " + n + " min of inactivity";
  std::string phrase;
  // The last two digits decide beyond 1 and 2: 103 gives 3 and takes the plural, while 111 gives
  // 11 and takes the singular.
  const std::int64_t lastTwo = minutes % 100;
  if (minutes == 1) {
    phrase = "دقيقة واحدة";
  } else if (minutes == 2) {
    phrase = "دقيقتين";
  } else if (lastTwo >= 3 && lastTwo <= 10) {
    phrase = n + " دقائق";
  } else {
    phrase = n + " دقيقة";
  }
  return "القفل بعد " + phrase + " من عدم النشاط";
}

}  // namespace quvo
