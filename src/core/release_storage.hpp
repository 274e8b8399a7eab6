// Emptying a vector together with its memory.
#pragma once

namespace tessel {

// Empties `items` and gives its memory back for what follows (`items = {}` or `clear()` keep it:
// the first assigns an empty list).
template <class Vector>
void release_storage(Vector& items) {
    Vector().swap(items);
}

}  // namespace tessel
