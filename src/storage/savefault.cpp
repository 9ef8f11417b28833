/*
 * Holds one process-wide hook that tests use to make chosen save steps fail.
 */
#include "savefault.h"

#include <utility>

namespace {
SaveFaultHook &hookSlot()
{
    // A function-local static is built on first use, before any call can read it.
    static SaveFaultHook hook;
    return hook;
}
} // namespace

SaveFaultHook setSaveFaultHook(SaveFaultHook hook)
{
    return std::exchange(hookSlot(), std::move(hook));
}

bool saveFaultAt(SaveStep step)
{
    const SaveFaultHook &hook = hookSlot();
    return hook && hook(step);
}
