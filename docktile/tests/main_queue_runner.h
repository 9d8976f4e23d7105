#pragma once

#include <chrono>
#include <functional>

#include "test_environment.h"

// Runs the main queue until done() holds; false when it still does not after limit.
bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience);

// Runs the main queue until every notification that this process posted so far has reached every
// observer in this process: a sentinel posted now on the same connection arrives after them all.
// False when the sentinel does not arrive within kPatience.
bool deliverPostedNotifications();
