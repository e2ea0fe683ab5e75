// What a window tells the operator when the stores refused a write.
#pragma once

#include "model/text.h"

namespace frame {

// The text of a box that reports a failed store write: the window's own words
// (what failed and what was kept), then, on a line of its own, why the store
// failed and what to do about it, as the store gave it for the write that
// failed just now. The window's words alone when the store gave no reason.
model::Text StoreFailureText(const model::Text& what);

}  // namespace frame
