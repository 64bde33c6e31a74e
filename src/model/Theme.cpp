/*
 * Holds the brand colours and their gradient as local statics, each built on its first call and
 * then shared by reference.
 */
#include "model/Theme.h"

namespace quvo::Theme {

const Color& green() {
  static const Color color{0, 0.659, 0.518, 1};
  return color;
}

const Color& greenBright() {
  static const Color color{0.145, 0.827, 0.4, 1};
  return color;
}

const LinearGradient& gradient() {
  static const LinearGradient value{{greenBright(), green()}, UnitPoint{0, 0}, UnitPoint{1, 1}};
  return value;
}

}  // namespace quvo::Theme
