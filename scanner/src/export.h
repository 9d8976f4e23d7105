#pragma once

// The library is built with hidden symbols; what carries this mark is its public surface.
#define TARVO_EXPORT __attribute__((visibility("default")))
