/*
 * Routes every message box through one handler kept in a function-local static, which
 * setMessageHandler swaps. Inside the measuring copy, or when no handler is set, a box is answered
 * without being shown: with its default button, or else its first one.
 */
#include "messagebox.h"

#include "layoutguard.h"

#include <cstdio>
#include <utility>

namespace {
MessageHandler &handlerSlot()
{
    static MessageHandler handler;
    return handler;
}

// Picks the lowest set bit of the low 31. For example, Ok|Cancel (0x400|0x400000) gives Ok, and no
// bits give NoButton.
int firstButton(int buttons)
{
    for (int bit = 0; bit < 31; ++bit) {
        if (buttons & (1 << bit))
            return 1 << bit;
    }
    return MessageButton::NoButton;
}
} // namespace

int showMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text, int buttons,
                int defaultButton)
{
    const MessageRequest request {parent, icon, title, text, buttons, defaultButton};
    // The copy that measures a layout shows nothing: its window is not its own.
    if (LayoutGuard::inChild())
        return defaultButton != MessageButton::NoButton ? defaultButton : firstButton(buttons);
    if (const MessageHandler &handler = handlerSlot())
        return handler(request);
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    return defaultButton != MessageButton::NoButton ? defaultButton : firstButton(buttons);
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    return std::exchange(handlerSlot(), std::move(handler));
}
