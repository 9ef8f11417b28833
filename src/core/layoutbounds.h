#pragma once

#include <QtGlobal>

class QTextBlockFormat;
class QTextCharFormat;
class QTextFormat;

// The values of a format that a page can show. They are held so wherever text comes in (a file,
// a paste, a passage) and written so, as sizes, margins and indents: what a document holds is what
// its file gives back. What showing content costs is measured, not bounded (LayoutGuard).
class LayoutBounds
{
public:
    // A margin (a paragraph's or the page's) counts as at most 1000 points either way, more than a
    // page is tall.
    static constexpr int maxMargin = 1000;
    // An indent counts as at most 100 levels (4000 pixels) either way.
    static constexpr int maxIndent = 100;
    // No type or line spacing real text uses is larger: at 200 points a line is about 310 pixels
    // high.
    static constexpr int maxFontSize = 200; // points
    static constexpr int maxLineHeight = 300; // pixels, a line height set in pixels
    static constexpr int maxLineHeightPercent = 200; // a line height set in proportion to its text
    // A placeholder stands for its passage, however long: it carries a place to break its line
    // after every 1,000 of its characters. A word without one costs its layout the square of its
    // length: a file holding a million asterisks took minutes to open; with those places, two
    // seconds.
    static constexpr int maxPlaceholderRun = 1000;

    // A stored margin or indent within the bounds.
    static qreal margin(qint64 value);
    static int indent(qint64 value);
    // A stored point size within the bounds.
    static qreal fontSize(qint64 points);

    // A number property of a format kept within [low, high]; a value that is no number goes. True
    // when it changed.
    static bool clampProperty(QTextFormat &format, int property, double low, double high);
    // A character format whose point or pixel size, or a block format whose line height, lies
    // beyond the bounds, put within them; true when it changed.
    static bool boundCharFormat(QTextCharFormat &format);
    static bool boundLineHeight(QTextBlockFormat &format);
};
