#include "PortNotice.h"

#include "Language.h"
#include "LanguageComponent.h"
#include "Serial.h"

#include <QEvent>
#include <QSet>

namespace {

QSet<TPortNotice*>& Notices()
{
    static QSet<TPortNotice*> all;
    return all;
}

} // namespace

TPortNotice::TPortNotice(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("PortNotice"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    // Dark red on the window's own background: readable in every theme that
    // keeps dark text, and not taken for the instrument's output.
    setStyleSheet(QStringLiteral("QLabel { color: #a00000; font-weight: bold; }"));
    setVisible(false);
    Notices().insert(this);
    // The window shows it whenever the window opens with no port.
    if (parent && parent->window())
        parent->window()->installEventFilter(this);
}

TPortNotice::~TPortNotice()
{
    Notices().remove(this);
}

bool TPortNotice::Refresh()
{
    const bool open = Serial1().IsOpen();
    if (!open) {
        // Taken anew each time: the language may have changed meanwhile.
        const QString text = LangText(QStringLiteral("NoPortToSend"));
        setText(text);
        setAccessibleName(text);
    }
    setVisible(!open);
    return open;
}

void TPortNotice::showEvent(QShowEvent* e)
{
    if (!m_watching) {
        // A language switch while the notice stands gives it the new words.
        if (QWidget* w = window())
            if (auto* language = w->findChild<TLanguage*>(QString(), Qt::FindDirectChildrenOnly))
                connect(language, &TLanguage::LanguageChanged, this, [this] {
                    if (isVisible())
                        Refresh();
                });
        m_watching = true;
    }
    QLabel::showEvent(e);
}

bool TPortNotice::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show && watched == window())
        Refresh();
    return QLabel::eventFilter(watched, e);
}

void NotifyPortChanged()
{
    // Copied: a refresh may lay out a window that deletes a notice.
    const QList<TPortNotice*> all = Notices().values();
    for (TPortNotice* n : all)
        if (Notices().contains(n))
            n->Refresh();
}
