/*
 * Answers every resource request with an empty QVariant, so nothing loads.
 */
#include "inerttextdocument.h"

#include <QVariant>

QVariant InertTextDocument::loadResource(int, const QUrl &)
{
    return {};
}
