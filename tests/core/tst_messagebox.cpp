/*
 * Checks that while a MessageBoxRecorder is alive, showMessage returns at once with a recorded
 * answer rather than waiting for a user. Each call's title, text and icon are kept in call order,
 * and nested recorders hand calls back to the enclosing one.
 */
#include "messagebox.h"
#include "messageboxrecorder.h"

#include <QtTest>

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void recorderAnswersWithoutBlocking()
    {
        MessageBoxRecorder recorder;
        // With no answer queued, a box given no buttons answers Ok, and the next call answers with
        // its default button, No.
        QCOMPARE(showMessage(nullptr, MessageIcon::Warning, "Title", "Text"), int(MessageButton::Ok));
        QCOMPARE(showMessage(nullptr, MessageIcon::Question, "Q", "Replace?",
                             MessageButton::Yes | MessageButton::No, MessageButton::No),
                 int(MessageButton::No));
        // The queued answer overrides the default button No on the next call.
        recorder.queueAnswer(MessageButton::Yes);
        QCOMPARE(showMessage(nullptr, MessageIcon::Question, "Q", "Again?",
                             MessageButton::Yes | MessageButton::No, MessageButton::No),
                 int(MessageButton::Yes));
        QCOMPARE(recorder.titles(), (QStringList {"Title", "Q", "Q"}));
        QCOMPARE(recorder.texts(), (QStringList {"Text", "Replace?", "Again?"}));
        QCOMPARE(recorder.boxes().at(0).icon, MessageIcon::Warning);
    }

    void recordersNestAndRestore()
    {
        MessageBoxRecorder outer;
        {
            MessageBoxRecorder inner;
            showMessage(nullptr, MessageIcon::Information, "inner", "x");
            QCOMPARE(inner.boxes().size(), 1);
        }
        // Once inner is destroyed, calls reach outer again, and outer holds none of inner's calls.
        showMessage(nullptr, MessageIcon::Information, "outer", "x");
        QCOMPARE(outer.titles(), QStringList {"outer"});
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
