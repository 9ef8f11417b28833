/*
 * Checks how EncryptMark decides from a brush whether text is marked for encryption, which
 * background colour it gives marked and unmarked text with and without the highlight, and the
 * character format EncryptItem puts on a placeholder. The data functions list each input with its
 * expected result. colourRule checks both the static isEncryptionColour and the marked field of an
 * EncryptMark built from the same brush, so the two must agree.
 */
#include "encryptitem.h"
#include "encryptmark.h"

#include <QBrush>
#include <QTextCharFormat>
#include <QtTest>

class TestEncryptMark : public QObject
{
    Q_OBJECT

private slots:
    void colourRule_data()
    {
        QTest::addColumn<QBrush>("brush");
        QTest::addColumn<bool>("marked");
        QTest::newRow("solid marking colour") << QBrush(QColor(0xff, 0xe4, 0x90)) << true;
        // This is the colour that marked, highlighted text gets in backgroundColours, so it must
        // also read as marked.
        QTest::newRow("marking colour under the highlight") << QBrush(QColor(0x80, 0x80, 0x80)) << true;
        // Qt::NoBrush paints nothing, so the right colour alone is not enough.
        QTest::newRow("marking colour, no brush") << QBrush(QColor(0xff, 0xe4, 0x90), Qt::NoBrush) << false;
        // Neither the pattern nor the alpha matters: a patterned brush and a half-transparent one
        // of the marking colour both still mark.
        QTest::newRow("marking colour, other pattern")
            << QBrush(QColor(0xff, 0xe4, 0x90), Qt::Dense4Pattern) << true;
        QTest::newRow("marking colour, half transparent") << QBrush(QColor(0xff, 0xe4, 0x90, 0x40)) << true;
        QTest::newRow("white") << QBrush(Qt::white) << false;
        // The colour that unmarked text gets under the highlight must not read as marked.
        QTest::newRow("unmarked under the highlight") << QBrush(QColor(0xd3, 0xd3, 0xd3)) << false;
        QTest::newRow("default brush") << QBrush() << false;
        // One step off in the last channel still fails, so the colour match is exact, with no
        // tolerance.
        QTest::newRow("near miss") << QBrush(QColor(0xff, 0xe4, 0x91)) << false;
    }

    void colourRule()
    {
        QFETCH(QBrush, brush);
        QFETCH(bool, marked);
        QCOMPARE(EncryptMark::isEncryptionColour(brush), marked);
        QCOMPARE(EncryptMark(brush).marked, marked);
    }

    void backgroundColours_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("marked") << true << false << QRgb(0xffffe490);
        QTest::newRow("marked, highlighted") << true << true << QRgb(0xff808080);
        QTest::newRow("unmarked: opaque white") << false << false << QRgb(0xffffffff);
        QTest::newRow("unmarked, highlighted") << false << true << QRgb(0xffd3d3d3);
    }

    void backgroundColours()
    {
        QFETCH(bool, marked);
        QFETCH(bool, highlighted);
        QFETCH(QRgb, colour);
        // rgba() includes alpha, so each expected colour must be fully opaque as well as right in
        // red, green and blue.
        QCOMPARE(EncryptMark(marked).backgroundColour(highlighted).rgba(), colour);
    }

    void placeholderFormat()
    {
        // A default item with only its id set, to check that the id is carried into the format.
        EncryptItem item;
        item.id = 7;
        QTextCharFormat format;
        item.placeholderFormat(format);
        QCOMPARE(format.foreground().style(), Qt::SolidPattern);
        QCOMPARE(format.foreground().color().rgba(), QRgb(0xff262626));
        QCOMPARE(format.background().style(), Qt::SolidPattern);
        QCOMPARE(format.background().color().rgba(), QRgb(0xffffe490));
        // fontFamilies returns a QVariant, hence toStringList for the comparison.
        QCOMPARE(format.fontFamilies().toStringList(), QStringList {"Courier New"});
        QCOMPARE(format.fontPointSize(), 12.0);
        // Set, so that no default font can make it bold, italic or underlined.
        QVERIFY(format.hasProperty(QTextFormat::FontWeight));
        QCOMPARE(format.fontWeight(), int(QFont::Normal));
        QVERIFY(format.hasProperty(QTextFormat::FontItalic));
        QVERIFY(!format.fontItalic());
        QVERIFY(format.hasProperty(QTextFormat::TextUnderlineStyle));
        QCOMPARE(format.underlineStyle(), QTextCharFormat::NoUnderline);
        // The item's id, here 7, is stored in the format under the custom property.
        QCOMPARE(format.intProperty(EncryptItemIdProperty), 7);
        // The placeholder's background passes the same colour rule as marked text.
        QVERIFY(EncryptMark(format.background()).marked);

        QTextCharFormat plainMarked;
        plainMarked.setBackground(EncryptMark(true).backgroundColour(false));
        QVERIFY(EncryptMark(plainMarked.background()).marked);
        // Marking alone adds no item id, and an int property that was never set reads as 0.
        QCOMPARE(plainMarked.intProperty(EncryptItemIdProperty), 0);
    }
};

QTEST_MAIN(TestEncryptMark)
#include "tst_encryptmark.moc"
