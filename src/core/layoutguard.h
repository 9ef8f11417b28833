#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

// What showing content from outside costs, measured where a runaway can be stopped. The toolkit's
// layout has costly paths that no list of shapes covers (a word of a million no-break spaces, a
// paragraph of a quarter of a billion characters, passages that together make a million
// paragraphs), and once it runs on the window's thread nothing can stop it. So before a paste, a
// drop, a decrypt or an opened file goes into the editor, a copy of this process (a fork: the
// content never leaves memory, decrypted text included) puts it in and lays it out at the window's
// width, and the content is taken only when that ends within the deadline and under the memory
// cap. The copy is killed at its deadline, past its cap, or when the user cancels the wait.
//
// The copy shares the window's connections (the display, the session bus): it closes every file
// it inherited before it works, so that nothing it does can reach them, and its work touches text
// documents only, never a widget. It shows no box, writes no file and leaves no core dump.
class LayoutGuard
{
public:
    enum class Verdict {
        Shown, // laid out within the limits (or too small to measure)
        Slow, // still at work at the deadline
        TooLarge, // past the memory cap
        Cancelled, // the user stopped the wait
        Failed, // the copy could not be made, or laying the content out failed
    };

    struct Limits
    {
        int deadlineMs = 4000;
        qint64 memoryBytes = qint64(1) << 30; // growth over this process's own size
        int momentMs = 400; // a wait this long shows that the window is at work
        // A copy asleep this long without using the processor, with nothing to hand back, is
        // stuck (on a lock another thread held when it was made): another copy is made.
        int stallMs = 3000;
        // Content of fewer characters (with the paragraphs it joins) lays out in a fraction of a
        // second whatever its shape: a word of 16,000 characters at 200 points takes 0.3 s here,
        // 16,000 Hangul syllables 20 ms. It goes in unmeasured.
        qint64 smallContent = 16384;
    };

    // Asked every few milliseconds once the moment has passed, while the copy works.
    class Waiter
    {
    public:
        virtual ~Waiter() = default;
        // Shows the wait and keeps the window answering; false when the user cancelled.
        virtual bool keepWaiting(int elapsedMs) = 0;
        // The wait is over, whatever its end.
        virtual void finished() = 0;
    };

    // Whether content of `characters` characters needs measuring.
    static bool needed(qint64 characters);

    // Runs `work` in a copy of this process and says how it ended. `work` puts the content into
    // text documents and lays them out; it runs there only, and what it changes stays there.
    // Inside the copy, measure() runs `work` at once.
    // What the work hands back with send() arrives in `sent`, read while the copy works; `arrived`,
    // when given, is called with it as soon as it is whole, while the copy may still be at work.
    static Verdict measure(const std::function<void()> &work, Waiter *waiter = nullptr,
                           QByteArray *sent = nullptr,
                           const std::function<void(const QByteArray &)> &arrived = {});
    // Inside the copy: hands bytes back to the window (what it made of the content, so that the
    // window need not make it again). Nothing elsewhere.
    static void send(const QByteArray &bytes);

    // Why content that ended with `verdict` is not taken, as the end of a sentence ("showing it
    // ...", or "showing them ..." for `several`); empty for Shown and Cancelled.
    static QString reason(Verdict verdict, bool several = false);

    // True inside the measuring copy: no boxes, no files, nothing but the work.
    static bool inChild();
    // How many copies this process has made so far (for tests: small content makes none).
    static int copiesMade();

    static Limits limits();
    // For tests: other limits; returns the ones replaced.
    static Limits setLimits(const Limits &limits);

    // Inside the copy: the window's widgets hear nothing more of the document, so that the work
    // on it stays work on text. Its layout still lays it out.
    static void detachFromWindow(class QTextDocument *document);

    // Lays the document out to its end at the width it has (or `width`, when given) and with the
    // editor's page: the work's last step.
    static void layOut(class QTextDocument *document, qreal width = -1);
};
