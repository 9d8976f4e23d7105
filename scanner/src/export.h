#pragma once

// The library is built with hidden symbols; this mark is for the C functions of tarvo.h alone.
#define TARVO_EXPORT __attribute__((visibility("default")))
