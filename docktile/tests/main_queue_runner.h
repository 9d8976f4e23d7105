#pragma once

#include <chrono>
#include <functional>

#include "test_environment.h"

// Runs the main queue until done() holds; false when it still does not after limit.
bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience);
