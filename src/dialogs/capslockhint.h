#pragma once

class QEvent;
class QWidget;

// One step of the CapsLock hint that the password edits share: 0 watching, 1 hint shown, 2 done.
// A letter whose case disagrees with Shift shows the hint once; the next CapsLock press hides it
// for good. Returns the next state; only key presses count.
int advanceCapsLockHint(int state, const QEvent *event, QWidget *hint);
