#pragma once

#include <QString>

class Document;
class QByteArray;

enum class RoadOutcome {
    Refused, // the file was refused with a message
    Read, // read, decrypted where the password fits, and saved and read again where it saved
    Changed, // decrypted (whole or in part), saved, read again: the text that came back differs
    Broken, // refused without a message, or saved and then refused; the problem says which
};

// The road a document file takes through the program, for the storage tests, for fuzzing and for
// replaying what fuzzing found: the bytes are written to a file in the folder, opened, decrypted
// with the example's password, saved, opened and decrypted again. The problem tells what went
// wrong when the outcome is Changed or Broken. Crashes, hangs and sanitizer reports are for the
// caller's sanitizers and time limits to see. `steps`, when given, tells how far a file that was
// read got.
struct RoadSteps
{
    bool decrypted = false; // the example's password opened every passage
    bool partly = false; // it opened some; damaged ones stayed placeholders
    bool saved = false; // the save succeeded (and the file it wrote was read again)
};
RoadOutcome readerRoad(const QByteArray &bytes, const QString &folder, QString *problem,
                       RoadSteps *steps = nullptr);

// Writes the bytes to the path and opens that file into the document: Read, Refused with a
// message, or Broken (the problem says why).
RoadOutcome openBytes(const QByteArray &bytes, const QString &path, Document *document, QString *problem);

// Decrypts every passage of the document with the password, as File > Decrypt does, and forgets
// the password again. False when the password does not fit or a passage could not be put back
// (`error`, when given, says why).
bool decryptWithPassword(Document *document, const QString &password, QString *error = nullptr);
