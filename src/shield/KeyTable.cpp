/*
 * Translates between stored key codes, X keysyms and display names by searching one constant
 * table. The three public functions share its rows: keysym() and name() look up by code, keyCode()
 * by keysym. A key without a row gives none in every direction, and nothing is changed at run
 * time, so calls need no order.
 */
#include "shield/KeyTable.h"

#include <X11/keysym.h>

#include <array>

namespace quvo::KeyTable {

namespace {

struct Row {
  std::int64_t code;
  unsigned keysym;
  const char* name;  // null: shown by its character
};

// Codes and keysyms each occur once, which makes the mapping reversible; a second row with the
// same value would be hidden behind the first. The order of rows is otherwise free, and codes do
// not follow the characters: 22 is the digit 6 and 23 the digit 5. Letters must be entered in
// lower case, since keyCode() folds to that before it searches.
constexpr std::array kRows = {
    // Letters.
    Row{0, XK_a, nullptr}, Row{1, XK_s, nullptr}, Row{2, XK_d, nullptr}, Row{3, XK_f, nullptr},
    Row{4, XK_h, nullptr}, Row{5, XK_g, nullptr}, Row{6, XK_z, nullptr}, Row{7, XK_x, nullptr},
    Row{8, XK_c, nullptr}, Row{9, XK_v, nullptr}, Row{11, XK_b, nullptr}, Row{12, XK_q, nullptr},
    Row{13, XK_w, nullptr}, Row{14, XK_e, nullptr}, Row{15, XK_r, nullptr}, Row{16, XK_y, nullptr},
    Row{17, XK_t, nullptr}, Row{31, XK_o, nullptr}, Row{32, XK_u, nullptr}, Row{34, XK_i, nullptr},
    Row{35, XK_p, nullptr}, Row{37, XK_l, nullptr}, Row{38, XK_j, nullptr}, Row{40, XK_k, nullptr},
    Row{45, XK_n, nullptr}, Row{46, XK_m, nullptr},
    // Digits of the top row.
    Row{18, XK_1, nullptr}, Row{19, XK_2, nullptr}, Row{20, XK_3, nullptr}, Row{21, XK_4, nullptr},
    Row{22, XK_6, nullptr}, Row{23, XK_5, nullptr}, Row{25, XK_9, nullptr}, Row{26, XK_7, nullptr},
    Row{28, XK_8, nullptr}, Row{29, XK_0, nullptr},
    // Punctuation.
    Row{24, XK_equal, nullptr}, Row{27, XK_minus, nullptr}, Row{30, XK_bracketright, nullptr},
    Row{33, XK_bracketleft, nullptr}, Row{39, XK_apostrophe, nullptr}, Row{41, XK_semicolon, nullptr},
    Row{42, XK_backslash, nullptr}, Row{43, XK_comma, nullptr}, Row{44, XK_slash, nullptr},
    Row{47, XK_period, nullptr}, Row{50, XK_grave, nullptr},
    // Keys that print nothing.
    Row{49, XK_space, "Space"}, Row{36, XK_Return, "Return"}, Row{48, XK_Tab, "Tab"},
    Row{51, XK_BackSpace, "BackSpace"}, Row{117, XK_Delete, "Delete"}, Row{53, XK_Escape, "Escape"},
    Row{123, XK_Left, "Left"}, Row{124, XK_Right, "Right"}, Row{125, XK_Down, "Down"}, Row{126, XK_Up, "Up"},
    Row{115, XK_Home, "Home"}, Row{119, XK_End, "End"}, Row{116, XK_Page_Up, "Page Up"},
    Row{121, XK_Page_Down, "Page Down"}, Row{114, XK_Insert, "Insert"},
    Row{122, XK_F1, "F1"}, Row{120, XK_F2, "F2"}, Row{99, XK_F3, "F3"}, Row{118, XK_F4, "F4"},
    Row{96, XK_F5, "F5"}, Row{97, XK_F6, "F6"}, Row{98, XK_F7, "F7"}, Row{100, XK_F8, "F8"},
    Row{101, XK_F9, "F9"}, Row{109, XK_F10, "F10"}, Row{103, XK_F11, "F11"}, Row{111, XK_F12, "F12"},
    Row{105, XK_F13, "F13"}, Row{107, XK_F14, "F14"}, Row{113, XK_F15, "F15"}, Row{106, XK_F16, "F16"},
    Row{64, XK_F17, "F17"}, Row{79, XK_F18, "F18"}, Row{80, XK_F19, "F19"}, Row{90, XK_F20, "F20"},
    // The keypad.
    Row{65, XK_KP_Decimal, nullptr}, Row{67, XK_KP_Multiply, nullptr}, Row{69, XK_KP_Add, nullptr},
    Row{75, XK_KP_Divide, nullptr}, Row{76, XK_KP_Enter, "KP Enter"}, Row{78, XK_KP_Subtract, nullptr},
    Row{81, XK_KP_Equal, nullptr}, Row{82, XK_KP_0, nullptr}, Row{83, XK_KP_1, nullptr},
    Row{84, XK_KP_2, nullptr}, Row{85, XK_KP_3, nullptr}, Row{86, XK_KP_4, nullptr}, Row{87, XK_KP_5, nullptr},
    Row{88, XK_KP_6, nullptr}, Row{89, XK_KP_7, nullptr}, Row{91, XK_KP_8, nullptr}, Row{92, XK_KP_9, nullptr},
};

// The pointer leads into the constant table and stays valid; null for a code without a row, such
// as 10 or a negative one.
const Row* byCode(std::int64_t code) {
  for (const Row& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

}  // namespace

std::optional<unsigned> keysym(std::int64_t keyCode) {
  const Row* row = byCode(keyCode);
  if (!row) return std::nullopt;
  return row->keysym;
}

std::optional<std::int64_t> keyCode(unsigned sym) {
  // The capitals lie a fixed distance below the small letters, so XK_E becomes XK_e and gives 14.
  // Other shifted characters are not folded: XK_plus finds no row, although XK_equal does.
  if (sym >= XK_A && sym <= XK_Z) sym += XK_a - XK_A;
  for (const Row& row : kRows)
    if (row.keysym == sym) return row.code;
  return std::nullopt;
}

std::optional<std::string> name(std::int64_t keyCode) {
  const Row* row = byCode(keyCode);
  // None has two meanings here: an unknown code, or a key shown by its character. Code 96 gives
  // "F5", while code 0 gives none although keysym() knows it as XK_a; a caller that must tell the
  // two apart can ask keysym().
  if (!row || !row->name) return std::nullopt;
  return std::string(row->name);
}

}  // namespace quvo::KeyTable
