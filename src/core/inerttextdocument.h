#pragma once

#include <QTextDocument>

// A text document that loads nothing from a path or URL. The toolkit's own document reads any
// file that an image, a background or a style sheet of its text names (a device or a FIFO
// included) and decodes data: URLs; this one gives only the resources added to it.
class InertTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
