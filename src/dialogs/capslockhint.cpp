/*
 * Steps the CapsLock hint once per key press; state 2 ignores every event, and state 1 waits only
 * for CapsLock itself.
 */
#include "capslockhint.h"

#include <QKeyEvent>
#include <QWidget>

int advanceCapsLockHint(int state, const QEvent *event, QWidget *hint)
{
    if (state >= 2 || event->type() != QEvent::KeyPress)
        return state;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (state == 0) {
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isLetter())
            return 0;
        const bool upper = text.at(0).category() == QChar::Letter_Uppercase;
        const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
        // For example, 'A' typed without Shift or 'a' typed with it gives upper != shift and shows
        // the hint.
        if (upper == shift)
            return 0;
        hint->show();
        return 1;
    }
    if (key->key() != Qt::Key_CapsLock)
        return 1;
    hint->hide();
    return 2;
}
