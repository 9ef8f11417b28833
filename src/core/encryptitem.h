#pragma once

#include <QString>
#include <QTextFormat>

class QTextCharFormat;

// Values shared by text runs and encrypted items; distinct bits, so run states can be ORed.
enum EncryptState : int {
    Unmarked = 1,
    Encrypted = 2,
    Marked = 4,
    SelectedEncrypted = 8, // a flag only: the selection highlight touches an encrypted run
};

// The character-format property that carries an item's id on the characters of its placeholder.
constexpr int EncryptItemIdProperty = 1;

// One encrypted passage, owned by its document's KeyStore.
class EncryptItem
{
public:
    int id = 0;
    int display = 0; // passage length in characters, also the length of its placeholder
    int state = Marked; // Marked: data is HTML; Encrypted: data is the encrypted-passage text
    int saveState = 0; // the state the item had when the running save reached it, 0 outside a save
    QString data;

    // Sets the placeholder's colours, font (normal weight, upright, not underlined) and item id on
    // the given format.
    void placeholderFormat(QTextCharFormat &format) const;
};
