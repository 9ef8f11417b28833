/*
 * Tests PasswordWidget, the panel for choosing a document password. It validates the password and
 * its confirmation, and it offers a default key set when a complete one is stored in QSettings. It
 * also asks before a new default replaces an old one, shows a caps-lock hint, and reacts to
 * language changes. Each test builds the widget directly, fills its edits by object name, and
 * reads its members useDefault, hasDefault, saveDefault, password and capsLockState. init clears
 * QSettings, so each test decides through storeDefaultKeySet whether a default exists.
 */
#include "dialogtestutil.h"
#include "messageboxrecorder.h"
#include "passwordwidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

class TstPasswordWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void validateChecksSimplifiedPasswordAndConfirmation_data();
    void validateChecksSimplifiedPasswordAndConfirmation();
    void defaultIsOfferedOnlyWhenTheWholeKeySetIsStored_data();
    void defaultIsOfferedOnlyWhenTheWholeKeySetIsStored();
    void saveAsDefaultAsksBeforeReplacingTheDefault_data();
    void saveAsDefaultAsksBeforeReplacingTheDefault();
    void capsLockHintShowsOnceAndHidesForGood_data();
    void capsLockHintShowsOnceAndHidesForGood();
    void languageChangeEmptiesTheEditsOnly();
};

void TstPasswordWidget::init()
{
    QSettings().clear();
}

// Both edits are simplified before comparing, so blanks alone count as empty and differing inner
// blanks still match, while case is kept. password holds the simplified typed text even when
// validation then fails. It stays null when the default is in force, because the edits are ignored
// and a mismatch passes.
void TstPasswordWidget::validateChecksSimplifiedPasswordAndConfirmation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirmed");
    QTest::addColumn<bool>("defaultInForce");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QString>("password");

    const QString enter = QStringLiteral("Please enter and confirm a password.");
    const QString differ = QStringLiteral("The passwords entered are not the same.");
    QTest::newRow("both empty") << ""
                                << "" << false << enter << "";
    QTest::newRow("confirmation empty") << "secret"
                                        << "" << false << enter << "secret";
    QTest::newRow("password empty") << ""
                                    << "secret" << false << enter << "";
    QTest::newRow("blanks only") << "   "
                                 << " \t " << false << enter << "";
    QTest::newRow("differ only in case") << "Secret"
                                         << "secret" << false << differ << "Secret";
    QTest::newRow("differ only in blanks") << "  my   secret "
                                           << "my secret" << false << ""
                                           << "my secret";
    QTest::newRow("default in force") << "one"
                                      << "other" << true << "" << QString();
}

void TstPasswordWidget::validateChecksSimplifiedPasswordAndConfirmation()
{
    QFETCH(QString, typed);
    QFETCH(QString, confirmed);
    QFETCH(bool, defaultInForce);
    QFETCH(QString, message);
    QFETCH(QString, password);

    if (defaultInForce)
        storeDefaultKeySet();
    MessageBoxRecorder boxes;
    PasswordWidget widget(nullptr, defaultInForce);
    QCOMPARE(widget.useDefault, defaultInForce);
    child<QLineEdit>(&widget, "edPassword")->setText(typed);
    child<QLineEdit>(&widget, "edConfirm")->setText(confirmed);

    QCOMPARE(widget.validate(), message.isEmpty());
    QCOMPARE(widget.password, password);
    // Null and empty differ here: the default row needs password never assigned, while the others
    // need an assigned string, even an empty one.
    QCOMPARE(widget.password.isNull(), password.isNull());
    if (message.isEmpty()) {
        QVERIFY(boxes.boxes().isEmpty());
    } else {
        QCOMPARE(boxes.titles(), QStringList {"Invalid input"});
        QCOMPARE(boxes.texts(), QStringList {message});
        QCOMPARE(boxes.boxes().first().icon, MessageIcon::Warning);
        QCOMPARE(boxes.boxes().first().buttons, int(MessageButton::Ok));
    }
}

// A default is offered only when every settings key is present; missing names the keys
// storeDefaultKeySet leaves out. It is in force only when it is both offered and preferred.
void TstPasswordWidget::defaultIsOfferedOnlyWhenTheWholeKeySetIsStored_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("preferDefault");
    QTest::addColumn<bool>("offered");

    const QStringList none;
    QTest::newRow("nothing stored") << false << none << true << false;
    QTest::newRow("schema alone") << true << QStringList {"Keys/Private", "Keys/Public", "Keys/PassHash"}
                                  << true << false;
    QTest::newRow("no public key") << true << QStringList {"Keys/Public"} << true << false;
    QTest::newRow("no password hash") << true << QStringList {"Keys/PassHash"} << true << false;
    QTest::newRow("complete") << true << none << false << true;
    QTest::newRow("complete and preferred") << true << none << true << true;
}

void TstPasswordWidget::defaultIsOfferedOnlyWhenTheWholeKeySetIsStored()
{
    QFETCH(bool, stored);
    QFETCH(QStringList, missing);
    QFETCH(bool, preferDefault);
    QFETCH(bool, offered);

    if (stored)
        storeDefaultKeySet(missing);
    PasswordWidget widget(nullptr, preferDefault);
    const bool inForce = offered && preferDefault;
    QCOMPARE(widget.hasDefault, offered);
    QCOMPARE(widget.useDefault, inForce);
    auto *useBox = child<QCheckBox>(&widget, "chkUseDefault");
    QCOMPARE(useBox->isEnabled(), offered);
    QCOMPARE(useBox->isChecked(), inForce);
    // With the default in force both edits are disabled; in every row they start empty.
    for (const char *name : {"edPassword", "edConfirm"}) {
        QCOMPARE(child<QLineEdit>(&widget, name)->isEnabled(), !inForce);
        QVERIFY(child<QLineEdit>(&widget, name)->text().isEmpty());
    }
    // Saving a default and using the stored one exclude each other, so saving is disabled while
    // the default is in force.
    QCOMPARE(child<QCheckBox>(&widget, "chkSaveDefault")->isEnabled(), !inForce);

    if (!inForce)
        return;
    // Unticking the default gives the password edits back.
    useBox->click();
    QVERIFY(!useBox->isChecked());
    QVERIFY(!widget.useDefault);
    QVERIFY(child<QLineEdit>(&widget, "edPassword")->isEnabled());
    QVERIFY(child<QCheckBox>(&widget, "chkSaveDefault")->isEnabled());
}

// Ticking save-as-default asks a Yes/No question only when a default is already stored, and No
// leaves the box unticked. With nothing stored it ticks without asking.
void TstPasswordWidget::saveAsDefaultAsksBeforeReplacingTheDefault_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");

    QTest::newRow("default stored, Yes") << true << int(MessageButton::Yes) << true << true;
    QTest::newRow("default stored, No") << true << int(MessageButton::No) << true << false;
    QTest::newRow("nothing stored") << false << int(MessageButton::No) << false << true;
}

void TstPasswordWidget::saveAsDefaultAsksBeforeReplacingTheDefault()
{
    QFETCH(bool, stored);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);

    if (stored)
        storeDefaultKeySet();
    MessageBoxRecorder boxes;
    boxes.queueAnswer(answer);
    PasswordWidget widget(nullptr, false);
    auto *saveBox = child<QCheckBox>(&widget, "chkSaveDefault");
    auto *useBox = child<QCheckBox>(&widget, "chkUseDefault");

    saveBox->click();
    if (asked) {
        QCOMPARE(boxes.titles(), QStringList {"Replace Default Password?"});
        QCOMPARE(boxes.texts(),
                 QStringList {
                     "This will replace the existing default password.\n\nDocuments that have already been "
                     "saved with the default password, will continue to use the previous default "
                     "password.\n\nAre you sure you wish to continue?"});
        const MessageRequest &box = boxes.boxes().first();
        QCOMPARE(box.icon, MessageIcon::Question);
        QCOMPARE(box.buttons, MessageButton::Yes | MessageButton::No);
        QCOMPARE(box.defaultButton, int(MessageButton::No));
    } else {
        QVERIFY(boxes.boxes().isEmpty());
    }
    QCOMPARE(widget.saveDefault, saved);
    QCOMPARE(saveBox->isChecked(), saved);
    // The two choices exclude each other, and the default is only ever offered when stored.
    QCOMPARE(useBox->isEnabled(), stored && !saved);

    if (!saved)
        return;
    // Unticking asks nothing, and it gives the use-default box back when a default is stored.
    saveBox->click();
    QVERIFY(!widget.saveDefault);
    QCOMPARE(useBox->isEnabled(), stored);
    QCOMPARE(boxes.boxes().size(), asked ? 1 : 0);
}

void TstPasswordWidget::capsLockHintShowsOnceAndHidesForGood_data()
{
    capsLockHintTable();
}

void TstPasswordWidget::capsLockHintShowsOnceAndHidesForGood()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    // The caps-lock state the widget should hold after the keys, a column the same table provides.
    QFETCH(int, finalState);

    PasswordWidget widget(nullptr, false);
    auto *hint = child<QLabel>(&widget, "labelCaps");
    QVERIFY(hint->isHidden());
    const QList<QWidget *> edits {child<QLineEdit>(&widget, "edPassword"),
                                  child<QLineEdit>(&widget, "edConfirm")};
    QCOMPARE(typeCapsLockKeys(keys, edits, hint), shown);
    QCOMPARE(widget.capsLockState, finalState);
}

// A language change empties both password edits but keeps the save-default choice and the label
// text.
void TstPasswordWidget::languageChangeEmptiesTheEditsOnly()
{
    MessageBoxRecorder boxes;
    PasswordWidget widget(nullptr, false);
    // No default is stored, so this click ticks the box without a question.
    child<QCheckBox>(&widget, "chkSaveDefault")->click();
    child<QLineEdit>(&widget, "edPassword")->setText(QStringLiteral("secret"));
    child<QLineEdit>(&widget, "edConfirm")->setText(QStringLiteral("secret"));

    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&widget, &change);
    QVERIFY(child<QLineEdit>(&widget, "edPassword")->text().isEmpty());
    QVERIFY(child<QLineEdit>(&widget, "edConfirm")->text().isEmpty());
    QVERIFY(widget.saveDefault);
    QVERIFY(child<QCheckBox>(&widget, "chkSaveDefault")->isChecked());
    QCOMPARE(child<QLabel>(&widget, "txtPassword")->text(), QStringLiteral("Password: "));
}

QTEST_MAIN(TstPasswordWidget)
#include "tst_passwordwidget.moc"
