#pragma once

#include <functional>

namespace quvo::MainContext {

// The one way from another thread to the main loop: runs `work` there, always through a
// source on the default main context (never right away on the calling thread, even while
// the main loop is not running). An exception it throws is logged under `what` and the loop
// goes on.
void post(std::function<void()> work, const char* what);

}  // namespace quvo::MainContext
