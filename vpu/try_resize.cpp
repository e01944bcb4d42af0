// The one place of the library where an allocation failure is caught. The Windows programs
// are built without unwind tables except here and in the transports, and the vector's
// growth is library template code of which the link keeps one copy, from whichever object
// came first, perhaps one without unwind tables that no exception can pass. So the block is
// first asked for without exceptions, in the size the growth will ask for; the catch stays
// for the copy that can pass one.
#include "vpu/try_resize.h"

#include <algorithm>
#include <new>

namespace vpu {

bool TryResize(std::vector<uint8_t>& block, size_t length)
{
    if (length > block.max_size())
        return false;
    if (length > block.capacity()) {
        // What the vector's growth allocates: at least double, at most max_size().
        const size_t size = block.size();
        size_t want = size + std::max(size, length - size);
        if (want < size || want > block.max_size())
            want = block.max_size();
        void* probe = ::operator new(want, std::nothrow);
        if (!probe)
            return false;
        ::operator delete(probe);
    }
    try {
        block.resize(length);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace vpu
