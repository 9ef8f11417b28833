#pragma once

#include <QColor>

class QBrush;

// Whether text is marked for encryption. Marking is nothing but a background colour.
class EncryptMark
{
public:
    explicit EncryptMark(bool marked)
        : marked(marked)
    {
    }
    explicit EncryptMark(const QBrush &background);

    // True for a brush with a style other than NoBrush whose RGB (alpha ignored) is the marking
    // colour or the marking colour under the selection highlight.
    static bool isEncryptionColour(const QBrush &brush);

    // The colour painted behind text of this mark, under the selection highlight or not.
    QColor backgroundColour(bool highlighted) const;

    bool marked;
};
