#pragma once

#include <functional>

// The steps of a save, in order. Tests make any one of them fail through the hook below to show
// that a failed save leaves the existing file as it was.
enum class SaveStep { Open, Encrypt, Write, Commit, Flush, Replace };

// Asked before each step (Write: before each row of text); true makes that step fail.
using SaveFaultHook = std::function<bool(SaveStep)>;

// Installs the hook and returns the one it replaces; an empty hook fails nothing.
SaveFaultHook setSaveFaultHook(SaveFaultHook hook);

// True when the installed hook wants this step to fail.
bool saveFaultAt(SaveStep step);
