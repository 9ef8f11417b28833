/*
 * Implements the font dialog. The constructor reads the selection's format once into both the
 * orig* fields and the working fields. The list and check box slots update the working values and
 * the preview font. accept() compares the working values with the orig* ones and sends only the
 * differences as one CommandCharFormat. The mark for encryption is previewed as the background
 * colour of a rich-text label.
 */
#include "fontdialog.h"

#include "ui_fontdialog.h"

#include "commandcharformat.h"
#include "encryptmark.h"
#include "fontsizes.h"
#include "nibedit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QSettings>
#include <QTextCharFormat>

namespace {

// The flags of "Defaults/FontStyle".
enum FontStyleFlag { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4, StyleMarked = 8 };

// The format that describes the selection: for one made backwards, that of its first character
// rather than of the text before it.
QTextCharFormat selectionFormat(NibEdit *editor)
{
    QTextCharFormat format = editor->currentCharFormat();
    editor->selectionCharFormat(format);
    return format;
}

} // namespace

FontDialog::FontDialog(NibEdit *editor, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_FontDialog)
    , editor(editor)
{
    ui->setupUi(this);
    ui->fontList->addItems(QFontDatabase::families(QFontDatabase::Any));
    for (int points : standardFontSizes)
        ui->sizeList->addItem(QString::number(points));

    const QTextCharFormat format = selectionFormat(editor);
    font = format.font();
    // QFontInfo gives the family the font actually resolves to, and that name is matched against
    // the list below.
    origFamily = family = QFontInfo(font).family();
    // pointSize() is -1 for a font sized in pixels; then no entry of the size list matches and
    // none is selected.
    origSize = size = font.pointSize();
    // Qt's weight scale: anything heavier than normal counts as bold.
    origBold = bold = font.weight() > QFont::Normal;
    origItalic = italic = font.style() != QFont::StyleNormal;
    origUnderline = underline = font.underline();
    origEncryption = encryption = EncryptMark(format.background()).marked;

    // The slots are connected before the current items and boxes are set, so each setter below
    // runs its slot and brings the working values and font in line; a box set to the value it
    // already holds emits nothing.
    connect(ui->fontList, &QListWidget::currentItemChanged, this, &FontDialog::fontChanged);
    connect(ui->sizeList, &QListWidget::currentItemChanged, this, &FontDialog::sizeChanged);
    connect(ui->chkBold, &QCheckBox::stateChanged, this, &FontDialog::boldChanged);
    connect(ui->chkItalic, &QCheckBox::stateChanged, this, &FontDialog::italicChanged);
    connect(ui->chkUnderline, &QCheckBox::stateChanged, this, &FontDialog::underlineChanged);
    connect(ui->chkEncryption, &QCheckBox::stateChanged, this, &FontDialog::encryptionChanged);
    connect(ui->btnDefault, &QPushButton::clicked, this, &FontDialog::setDefault);

    const QList<QListWidgetItem *> families = ui->fontList->findItems(origFamily, Qt::MatchFixedString);
    if (!families.isEmpty())
        ui->fontList->setCurrentItem(families.first());
    const QList<QListWidgetItem *> sizes
        = ui->sizeList->findItems(QString::number(origSize), Qt::MatchFixedString);
    if (!sizes.isEmpty())
        ui->sizeList->setCurrentItem(sizes.first());
    ui->chkBold->setChecked(origBold);
    ui->chkItalic->setChecked(origItalic);
    ui->chkUnderline->setChecked(origUnderline);
    ui->chkEncryption->setChecked(origEncryption);

    ui->labelPreview->setTextFormat(Qt::RichText);
    showFont();
    // .arg fills only the span's %1 with the sample text; the style's %1 stays for showMark() to
    // fill with the mark's colour on each change.
    previewTemplate = QStringLiteral("<style type=\"text/css\">.txt { background-color: %1; } </style>")
        + QStringLiteral("<span class=\"txt\">%1</span>")
              .arg(QFontDatabase::writingSystemSample(QFontDatabase::Any));
    showMark();
}

FontDialog::~FontDialog()
{
    delete ui;
}

void FontDialog::accept()
{
    // Only what the user changed here: every character keeps the rest of its own format, and the
    // result does not depend on which end of the selection the dialog read its values from.
    QMap<int, QVariant> changes;
    // A value changed and then changed back equals its original and adds no entry.
    if (family != origFamily)
        changes.insert(QTextFormat::FontFamilies, QStringList {family});
    if (size != origSize)
        changes.insert(QTextFormat::FontPointSize, double(size));
    if (bold != origBold)
        changes.insert(QTextFormat::FontWeight, int(bold ? QFont::Bold : QFont::Normal));
    if (italic != origItalic)
        changes.insert(QTextFormat::FontItalic, italic);
    if (underline != origUnderline)
        changes.insert(QTextFormat::TextUnderlineStyle,
                       int(underline ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline));
    const bool markChanged = encryption != origEncryption;
    if (markChanged)
        changes.insert(QTextFormat::BackgroundBrush,
                       QBrush(EncryptMark(encryption).backgroundColour(false), Qt::SolidPattern));
    // With nothing changed, no command is pushed and OK adds no undo step.
    if (!changes.isEmpty())
        editor->pushCommand(CommandCharFormat::changing(editor, changes, markChanged));
    QDialog::accept();
}

void FontDialog::fontChanged(QListWidgetItem *current, QListWidgetItem *)
{
    // No current item: the family stays as it is.
    if (!current)
        return;
    family = current->text();
    font.setFamilies({family});
    showFont();
}

void FontDialog::sizeChanged(QListWidgetItem *current, QListWidgetItem *)
{
    if (!current)
        return;
    // The items come from standardFontSizes as plain numbers, so toInt() reads them back.
    size = current->text().toInt();
    font.setPointSize(size);
    showFont();
}

void FontDialog::boldChanged(int state)
{
    bold = state == Qt::Checked;
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    showFont();
}

void FontDialog::italicChanged(int state)
{
    italic = state == Qt::Checked;
    font.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
    showFont();
}

void FontDialog::underlineChanged(int state)
{
    underline = state == Qt::Checked;
    font.setUnderline(underline);
    showFont();
}

void FontDialog::encryptionChanged(int state)
{
    encryption = state == Qt::Checked;
    showMark();
}

void FontDialog::setDefault()
{
    // Writes the working values at once, whether or not OK follows, and pushes no command. The
    // style flags combine: bold and marked, for example, give 1 | 8 = 9.
    QSettings settings;
    settings.setValue(QStringLiteral("Defaults/FontName"), family);
    settings.setValue(QStringLiteral("Defaults/FontSize"), size);
    int style = 0;
    if (bold)
        style |= StyleBold;
    if (italic)
        style |= StyleItalic;
    if (underline)
        style |= StyleUnderline;
    if (encryption)
        style |= StyleMarked;
    settings.setValue(QStringLiteral("Defaults/FontStyle"), style);
}

void FontDialog::showFont()
{
    ui->labelPreview->setFont(font);
}

void FontDialog::showMark()
{
    // Before the template exists (while the boxes are first set) there is nothing to show.
    if (previewTemplate.isEmpty())
        return;
    // name() gives the colour as "#rrggbb", which the style rule takes as its background-color.
    ui->labelPreview->setText(previewTemplate.arg(EncryptMark(encryption).backgroundColour(false).name()));
}
