#pragma once

#include "readerroad.h"

#include <QString>

class QByteArray;

// What the reading road (readerroad.h) leaves out: laying the text out as the editor would, at a
// fixed width, and the HTML inside passages, which anyone who has a file can forge. One input
// takes one of two roads, told by its first byte:
// - 'F': the rest is a document file. It is read, laid out, decrypted with the example's password
//   ("velmora") and laid out again.
// - anything else: the rest holds up to eight passages' HTML, separated by NUL bytes. Each is
//   encrypted under a key set of the test's own into a document of nothing but passages, which is
//   decrypted, laid out, saved, read again and decrypted again.
// Broken means a promise failed; the problem says which: a decrypted character left unmarked, an
// object replacement character or a table in the text, a save refused, text in the clear in the
// saved file, or text that changed on the way through the file, in its characters or in what its
// first screen draws. Crashes, hangs and sanitizer reports are for the caller's sanitizers and time
// limits to see.
//
// Relative names in the HTML are looked for in the current folder, which is the folder's
// "resources" folder while the road runs: prepareLayoutFolder puts a FIFO and a picture there, as
// the seeds of the layout corpus name them, so that anything that would read them is seen.
// Outside content comes in as the window takes it, measured first in a copy of the program under
// LayoutGuard's limits: the caller sets the deadline it can wait for.
RoadOutcome layoutRoad(const QByteArray &input, const QString &folder, QString *problem);

// Makes the folder's "resources" folder with a FIFO named "fifo" and a picture named
// "picture.png" in it; false when it cannot.
bool prepareLayoutFolder(const QString &folder);
QString layoutResources(const QString &folder);
