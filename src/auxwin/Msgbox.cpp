/*
 * Builds and runs the program's modal message and input boxes. The public functions all go through
 * RunBox, which prepares the text, creates a TMsgBx over the best parent it finds, runs it and,
 * for input boxes, hands back the edited text and records it in the history. TMsgBx lays out an
 * icon, a read-only rich-text view built from the prepared paragraphs, an optional editable
 * history combo and one button per entry of MsgButtons; FitText then sizes the text view to fit
 * the screen. Execute keeps the answer in its own frame, so a box deleted with its parent still
 * yields mrCancel.
 */
#include "Msgbox.h"

#include "WindowDesk.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <exception>

namespace {

QStyle::StandardPixmap IconOfKind(quint32 flags)
{
    const quint32 kind = flags & MsgKindMask;
    // MsgTitleOnly among the kind bits wins over the kind itself and gives the information icon.
    if (kind & MsgTitleOnly)
        return QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case MsgKindError:
    case MsgKindNetError: return QStyle::SP_MessageBoxCritical;
    case MsgKindConfirm: return QStyle::SP_MessageBoxQuestion;
    case MsgKindWarning:
    case MsgKindInvalidInput:
    case MsgKindInvalidAction: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

QIcon GlyphIcon(QStyle* style, TMsgGlyph glyph)
{
    switch (glyph) {
    case TMsgGlyph::Ok: return style->standardIcon(QStyle::SP_DialogOkButton);
    case TMsgGlyph::Yes: return style->standardIcon(QStyle::SP_DialogYesButton);
    case TMsgGlyph::Retry: return style->standardIcon(QStyle::SP_DialogRetryButton);
    case TMsgGlyph::No: return style->standardIcon(QStyle::SP_DialogNoButton);
    case TMsgGlyph::Cancel: return style->standardIcon(QStyle::SP_DialogCancelButton);
    // Buttons without a glyph get an empty icon.
    case TMsgGlyph::None: break;
    }
    return QIcon();
}

QPointer<QWidget>& Owner()
{
    // A function-local static, built on first use; the QPointer turns null when the owner is
    // deleted, so a stale owner is never returned.
    static QPointer<QWidget> owner;
    return owner;
}

// A box without a parent opens wherever the window system puts it (the
// screen's corner on a bare X server): it always gets one when there is one.
QWidget* BoxParent()
{
    // Order of preference: the active modal window, then the active window, then a visible owner
    // set with SetMsgBxOwner.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    if (Owner() && Owner()->isVisible())
        return Owner();
    return nullptr;
}

QScreen* ScreenOf(const QWidget* w)
{
    // Falls back to the primary screen when there is no widget or it has no screen yet.
    if (w && w->screen())
        return w->screen();
    return QGuiApplication::primaryScreen();
}

void ReportBuildError(const QString& what)
{
    // A plain critical box reports a failure raised while building or running the message box
    // itself.
    QMessageBox::critical(BoxParent(), QGuiApplication::applicationDisplayName(),
                          QStringLiteral("MessageBox: ") + what);
}

int RunBox(const QString& text, const QVariantList& args, int defaultButton, quint32 flags,
           int history, QString* value, const QString* caption = nullptr)
{
    try {
        // Inside the try, so a failure while preparing the text is reported too, and the call
        // returns mrCancel.
        const QString prepared = PrepareMsgText(text, args);
        // On the heap and watched: a parent closed while the box is open
        // takes the box with it.
        QPointer<TMsgBx> box = new TMsgBx(BoxParent(), prepared, defaultButton, flags, history,
                                          value ? *value : QString());
        if (caption)
            box->setWindowTitle(*caption);
        // Only input boxes beep when they open.
        if (value)
            QApplication::beep();
        const int result = box->Execute();
        // The box went with its parent while open: there is nothing to read back, so the answer is
        // Cancel.
        if (!box)
            return mrCancel;
        // Only Ok and Yes take the text over; any other answer leaves value as passed in and the
        // history untouched.
        if (value && (result == mrOk || result == mrYes)) {
            *value = box->EnteredText();
            AddMsgHistory(history, *value);
        }
        delete box;
        return result;
    } catch (const std::exception& e) {
        ReportBuildError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportBuildError(QStringLiteral("unknown error"));
    }
    return mrCancel;
}

} // namespace

int ShowMsgBx(const QString& text, const QVariantList& args, int defaultButton, quint32 flags)
{
    return RunBox(text, args, defaultButton, flags, -1, nullptr);
}

// With history clamped to 0 or above the box always gets an edit, and the default button index is
// 0.
int InputMsgBx(const QString& text, const QVariantList& args, int history, QString& value, quint32 flags)
{
    // Negative numbers are reserved for the box without an edit.
    return RunBox(text, args, 0, flags, qMax(history, 0), &value);
}

int ShowMsgBxCaption(const QString& caption, const QString& text, quint32 kind)
{
    // Only the kind bits of kind are kept, and an Ok button is always added.
    return RunBox(text, {}, 0, (kind & MsgKindMask) | BtnBit(BtnOk), -1, nullptr, &caption);
}

void SetMsgBxOwner(QWidget* owner)
{
    Owner() = owner;
}

void PlaceOverOwner(QWidget* window, const QWidget* owner)
{
    PlaceWindowOver(window, owner);
}

void PrintMsgDocument(QTextDocument* doc, QPrinter* printer)
{
    printer->setDocName(QStringLiteral("Message"));
    doc->print(printer);
}

TMsgBx::TMsgBx(QWidget* parent, const QString& preparedText, int defaultButton, quint32 flags,
               int history, const QString& value)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("MsgBx"));
    KeepNoPlace(this);
    // The caption comes from the flags, with the application's display name handed in.
    setWindowTitle(MsgCaption(flags, QGuiApplication::applicationDisplayName()));
    // A question to answer: a title and a close button, nothing to minimise
    // or maximise.
    Qt::WindowFlags frame = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (MsgStaysOnTop(flags))
        frame |= Qt::WindowStaysOnTopHint;
    setWindowFlags(frame);

    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("Icon"));
    // The kind's standard icon is drawn at the style's message-box icon size.
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(IconOfKind(flags), nullptr, this).pixmap(iconSize, iconSize));
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    top->addWidget(m_icon, 0, Qt::AlignTop);

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("MsgText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // ClickFocus keeps the text out of the Tab order, so the keyboard starts on the edit or the
    // default button.
    m_text->setFocusPolicy(Qt::ClickFocus);
    m_text->setAccessibleName(QStringLiteral("Message"));
    // The view's own menu is replaced by one that offers printing.
    m_text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_text, &QWidget::customContextMenuRequested, this, &TMsgBx::ShowTextMenu);
    top->addWidget(m_text, 0, Qt::AlignTop);
    top->addStretch(1);
    outer->addLayout(top);

    BuildText(preparedText, flags);

    // A history of 0 or above marks an input box; plain boxes are built with -1.
    if (history >= 0) {
        m_edit = new QComboBox(this);
        m_edit->setObjectName(QStringLiteral("MsgEdit"));
        m_edit->setEditable(true);
        // The history grows only when the box is confirmed.
        m_edit->setInsertPolicy(QComboBox::NoInsert);
        m_edit->addItems(MsgHistory(history));
        m_edit->setEditText(value);
        // The given value is preselected, so typing replaces it.
        m_edit->lineEdit()->selectAll();
        m_edit->setAccessibleName(QStringLiteral("Input"));
        m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The edit is at least 40 average characters wide.
        m_edit->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 40);
        outer->addWidget(m_edit);
    }

    auto* row = new QHBoxLayout;
    m_buttonRow = row;
    row->setSpacing(10);
    row->addStretch(1);
    const QList<TMsgButton> buttons = MsgButtons(flags);
    for (const TMsgButton& b : buttons) {
        auto* btn = new QPushButton(b.caption, this);
        btn->setObjectName(QStringLiteral("Button%1").arg(b.type));
        btn->setIcon(GlyphIcon(style(), b.glyph));
        // Without autoDefault a focused button does not take over Enter, which stays with the
        // chosen default button.
        btn->setAutoDefault(false);
        btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Copied into the lambda; a click stores it in the box and, through m_resultOut, in
        // Execute's local variable before accept closes the box.
        const int result = b.result;
        connect(btn, &QPushButton::clicked, this, [this, result] {
            m_result = result;
            if (m_resultOut)
                *m_resultOut = result;
            accept();
        });
        row->addWidget(btn);
        m_buttons.append(btn);
    }
    row->addStretch(1);
    outer->addLayout(row);

    // MsgDefaultIndex turns the requested button into an index into m_buttons; a negative index
    // leaves the box without a default.
    const int def = MsgDefaultIndex(defaultButton, int(m_buttons.size()));
    if (def >= 0) {
        m_default = m_buttons.at(def);
        m_default->setDefault(true);
    }
    if (m_edit)
        m_edit->setFocus();
    else if (m_default)
        m_default->setFocus();

    // Runs after the icon, edit and buttons exist, since it measures the room they leave.
    FitText();
    // A long text opens at its beginning.
    m_text->moveCursor(QTextCursor::Start);
}

// Each paragraph becomes one block with its own alignment; the first reuses the document's
// existing empty block and later ones are inserted. Consecutive bullet paragraphs share one disc
// list, and a plain paragraph ends it, so the next bullet starts a new list.
void TMsgBx::BuildText(const QString& preparedText, quint32 flags)
{
    QTextDocument* doc = m_text->document();
    doc->setDefaultFont(font());
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(6);
    QTextCursor cursor(doc);
    QTextList* list = nullptr;
    bool first = true;
    for (const TMsgParagraph& p : MsgParagraphs(preparedText)) {
        QTextBlockFormat fmt;
        fmt.setAlignment(p.align);
        if (first)
            cursor.setBlockFormat(fmt);
        else
            cursor.insertBlock(fmt);
        first = false;
        if (p.bullet) {
            if (list)
                list->add(cursor.block());
            else
                list = cursor.createList(QTextListFormat::ListDisc);
        } else {
            list = nullptr;
        }
        cursor.insertText(p.text);
    }

    const QColor bg = MsgBackground(flags);
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::Base, bg);
    pal.setColor(QPalette::Text, MsgTextColour(flags));
    // The background and text colours both follow the message flags.
    m_text->setPalette(pal);
}

// Works in three steps: measures the text on a copy, works out the room the screen leaves, then
// picks the view's fixed size and its scroll bars.
void TMsgBx::FitText()
{
    QTextDocument* doc = m_text->document();
    const QSize screen = ScreenOf(parentWidget())->availableGeometry().size();
    const QFontMetrics fm(font());

    // Measured on a copy: the view lays its own document out to its width.
    const std::unique_ptr<QTextDocument> probe(doc->clone());
    probe->setDefaultFont(font());
    probe->setDocumentMargin(doc->documentMargin());
    // Width -1 lays the copy out without wrapping, which yields the text's natural width.
    probe->setTextWidth(-1);
    const int natural = int(std::ceil(probe->size().width()));
    // A positive result is the width to wrap at; anything else keeps every line unwrapped.
    const int wrap = MsgWrapWidth(natural, screen.width(), fm.averageCharWidth());
    if (wrap > 0) {
        m_text->setLineWrapMode(QTextEdit::FixedPixelWidth);
        m_text->setLineWrapColumnOrWidth(wrap);
        // The copy is laid out at the same width so its height matches what the view will show.
        probe->setTextWidth(wrap);
    } else {
        m_text->setLineWrapMode(QTextEdit::NoWrap);
    }
    const int docWidth = wrap > 0 ? wrap : natural;
    const int docHeight = int(std::ceil(probe->size().height()));
    const int frame = 2 * m_text->frameWidth();
    // Both frame sides plus one pixel: a 300 by 80 document in a 1-pixel frame wants 303 by 83.
    const QSize wanted(docWidth + frame + 1, docHeight + frame + 1);

    // Room left for the text once the icon, edit, buttons and the window's
    // own frame have theirs, so the whole box stays on the screen.
    m_text->setFixedSize(1, 1);
    const QMargins m = layout()->contentsMargins();
    const int otherHeight = layout()->totalSizeHint().height() - 1
        + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int otherWidth = m.left() + m.right() + m_icon->sizeHint().width() + 12;
    QSize maxArea = MsgClampArea(screen, screen);
    maxArea.setHeight(qMin(maxArea.height(), screen.height() - otherHeight));
    maxArea.setWidth(qMin(maxArea.width(), screen.width() - otherWidth));
    // Never less than 10 average characters wide and one line high.
    maxArea = maxArea.expandedTo(QSize(fm.averageCharWidth() * 10, fm.height() + frame));

    // Scroll bars only where the text does not fit, decided here once: left
    // to the view they can appear during the first layout and stay.
    QSize area = wanted.boundedTo(maxArea);
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_text);
    // A vertical bar costs width, which can make a horizontal bar necessary; e.g. wanting 400 by
    // 900 in a 600 by 500 room gives a vertical bar, width 400 plus the bar, and no horizontal
    // bar.
    const bool vertical = area.height() < wanted.height();
    if (vertical)
        area.setWidth(qMin(wanted.width() + sb, maxArea.width()));
    const bool horizontal = area.width() < wanted.width() + (vertical ? sb : 0);
    if (horizontal)
        area.setHeight(qMin(area.height() + sb, maxArea.height()));
    m_text->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Beside the icon the text takes at least the icon's height, and the
    // width of the button row (or edit) when that is wider.
    const int rowWidth = qMax(m_buttonRow->sizeHint().width(), m_edit ? m_edit->minimumWidth() : 0);
    // The part of the row to the right of the icon: the row width less the icon and its 12-pixel
    // gap.
    const int besideIcon = rowWidth - (otherWidth - m.left() - m.right());
    // The view widens to besideIcon, capped at the room's width unless it is already wider.
    area.setWidth(qMin(qMax(area.width(), besideIcon), qMax(maxArea.width(), area.width())));
    area.setHeight(qMax(area.height(), m_icon->sizeHint().height()));
    m_text->setFixedSize(area);
}

QString TMsgBx::EnteredText() const
{
    // Empty for a box without an edit.
    return m_edit ? m_edit->currentText() : QString();
}

int TMsgBx::Execute()
{
    // The result lives in this frame: a parent deleted while the box is
    // open deletes the box before exec() returns.
    int result = mrCancel;
    m_result = mrCancel;
    m_resultOut = &result;
    QPointer<TMsgBx> self(this);
    // Positioned over the parent before the modal loop starts.
    PlaceOverOwner(this, parentWidget());
    exec();
    // Cleared only while the box exists, since a deleted box has no member to clear.
    if (self)
        m_resultOut = nullptr;
    return result;
}

void TMsgBx::PrintText()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Prints only when the print dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        PrintMsgDocument(m_text->document(), &printer);
}

void TMsgBx::ShowTextMenu(const QPoint& pos)
{
    QMenu menu(this);
    QAction* print = menu.addAction(QStringLiteral("Print "));
    print->setObjectName(QStringLiteral("PrintItem"));
    connect(print, &QAction::triggered, this, &TMsgBx::PrintText);
    // The menu opens at the click point, mapped from the viewport to screen coordinates, and runs
    // modally.
    menu.exec(m_text->viewport()->mapToGlobal(pos));
}
