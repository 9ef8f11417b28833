#pragma once

#include <QHash>
#include <QTextFormat>

class ImageStore;
class KeyStore;

// What the document writer and reader share: the document's two stores and the formats written
// or read under each id.
class FormatTables
{
public:
    KeyStore *keyStore = nullptr; // not owned
    ImageStore *imageStore = nullptr; // not owned
    QHash<int, QTextFormat> blockFormats;
    QHash<int, QTextFormat> charFormats;

    // Files keep the old 0-99 weight scale (50 normal, 75 bold); the toolkit counts 100-900.
    // An unset weight (0) is normal. Values between the table's steps go to the nearest step.
    static int fileWeight(int toolkitWeight);
    static int toolkitWeight(qint64 fileWeight);
};
