// A program that records how it was started, the way Quvo's entry does, then waits for a
// line on its standard input and switches its own login item on: it answers "ok", or
// "error: " and the error text.
#include "platform/LoginItem.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int, char** argv) {
  quvo::LoginItem::recordStart(argv[0]);
  std::puts("ready");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  const std::string error = quvo::LoginItem::forThisProgram("app.quvo.QuvoLoginTest").setEnabled(true);
  std::printf("%s\n", error.empty() ? "ok" : ("error: " + error).c_str());
  return 0;
}
