/*
 * Puts the open language file's texts onto a window and its child objects. Each TLanguage
 * registers an apply callback with the language core under its owner, and a language switch runs
 * it. ApplyTexts reads the section named by the form alias. Keys are built from the object name,
 * an underscore and a suffix such as Cap, Hin, Txt, Ftr, Tit or I000, and each text is set
 * according to the object's type. An empty or absent value leaves the control's own text, and
 * LanguageChanged is emitted afterwards for code that sets texts of its own.
 */
#include "LanguageComponent.h"

#include "FileDialogTexts.h"
#include "IniFile.h"
#include "Language.h"
#include "RadioGroup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>

TLanguage::TLanguage(QObject* owner) : QObject(owner)
{
    // The owner is the registry's window key, so only the first component of a window is applied;
    // the destructor unregisters, so the callback, which captures this, never runs after
    // destruction.
    m_handle = RegisterLanguageComponent(owner, [this] { ApplyTexts(this); });
}

TLanguage::~TLanguage() { UnregisterLanguageComponent(m_handle); }

QString TLanguage::FileMask() const { return LanguageFileMask(); }
int TLanguage::LangID() const { return CurrentLanguageId(); }

QString TLanguage::FormAlias() const
{
    // An explicit alias wins; without one the owner's object name is the section, and ApplyTexts
    // fixes that name on the first apply.
    if (!m_formAlias.isEmpty() || !parent())
        return m_formAlias;
    return parent()->objectName();
}

// Defined in Language.cpp, so the warnings below go to the same otl.language category.
Q_DECLARE_LOGGING_CATEGORY(lcLanguage)

namespace {

class TTextSource {
public:
    TTextSource(TIniFile& file, const QString& section) : m_file(file), m_section(section) {}

    // Escape-decoded value; empty when absent, so the control keeps its text.
    QString Read(const QString& name, const char* suffix) const
    {
        // For object B_Read and suffix Cap the key is B_Read_Cap.
        return DecodeEscapes(m_file.ReadString(m_section, Key(name, suffix), QString()));
    }
    // The INI class writes only a value that differs; a language file beside
    // an installed program is read-only, and that must not stop a switch.
    void Write(const QString& name, const char* suffix, const QString& value)
    {
        const QString key = Key(name, suffix);
        if (!m_file.WriteString(m_section, key, value))
            qCWarning(lcLanguage).noquote() << "Cannot write" << key << "into" << m_file.FileName();
    }

private:
    static QString Key(const QString& name, const char* suffix)
    {
        return name + QLatin1Char('_') + QLatin1String(suffix);
    }
    TIniFile& m_file;
    QString m_section;
};

QString ItemSuffix(int index)
{
    // Index 7 gives I007; numbers of four digits or more are not cut, so 1234 gives I1234.
    return QStringLiteral("I") + QString::number(index).rightJustified(3, QLatin1Char('0'));
}

template <typename SetItem>
void ApplyItems(const TTextSource& src, const QString& name, int count, SetItem setItem)
{
    for (int i = 0; i < count; ++i) {
        const QString v = src.Read(name, ItemSuffix(i).toLatin1().constData());
        if (!v.isEmpty())
            setItem(i, v);
    }
}

void SetHint(QWidget* w, const QString& hint)
{
    if (!hint.isEmpty())
        w->setToolTip(hint);
}

// A plain QFrame is the bevel of this toolkit; it has no text.
bool IsBevel(const QObject* o)
{
    // Only an exact QFrame matches; QLabel and other QFrame subclasses still take texts.
    return o->metaObject() == &QFrame::staticMetaObject;
}

void SetCaption(QWidget* w, const QString& cap)
{
    if (w->isWindow()) {
        w->setWindowTitle(cap);
        return;
    }
    // A tab page takes its caption as the tab title.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            const int i = tabs->indexOf(w);
            if (i >= 0) {
                tabs->setTabText(i, cap);
                return;
            }
        }
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(cap);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(cap);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(cap);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(cap);
}

void ApplyToObject(QObject* o, TTextSource& src, bool isWindow)
{
    const QString name = o->objectName();
    // The window itself is never taken for a bevel.
    if (!isWindow && IsBevel(o))
        return;
    if (auto* a = qobject_cast<QAction*>(o)) {
        const QString cap = src.Read(name, "Cap");
        if (!cap.isEmpty())
            a->setText(cap);
        const QString hint = src.Read(name, "Hin");
        if (!hint.isEmpty()) {
            a->setStatusTip(hint);
            a->setToolTip(hint);
        }
        return;
    }
    if (auto* m = qobject_cast<QMenu*>(o)) {
        const QString cap = src.Read(name, "Cap");
        if (!cap.isEmpty())
            m->setTitle(cap);
        const QString hint = src.Read(name, "Hin");
        if (!hint.isEmpty()) {
            m->menuAction()->setStatusTip(hint);
            m->menuAction()->setToolTip(hint);
        }
        return;
    }
    if (auto* c = qobject_cast<QComboBox*>(o)) {
        const QString cap = src.Read(name, "Cap");
        // A fixed list has no free text; only an editable box shows one.
        if (!cap.isEmpty() && c->isEditable())
            c->setEditText(cap);
        SetHint(c, src.Read(name, "Hin"));
        // The selection is put back to the index it had before the items were renamed.
        const int current = c->currentIndex();
        ApplyItems(src, name, c->count(), [c](int i, const QString& v) { c->setItemText(i, v); });
        if (c->currentIndex() != current)
            c->setCurrentIndex(current);
        return;
    }
    // A table view takes no texts, but ApplyToChildren still walks its children.
    if (qobject_cast<QTableView*>(o))
        return;
    if (auto* r = qobject_cast<TRadioGroup*>(o)) {
        const QString cap = src.Read(name, "Cap");
        if (!cap.isEmpty())
            r->setTitle(cap);
        SetHint(r, src.Read(name, "Hin"));
        // The radio group writes back its tooltip, whether from the file or its own,
        // escape-encoded, and Cnt, the highest item index, so four items give 3; this happens on
        // every apply.
        const QString hint = r->toolTip();
        if (!hint.trimmed().isEmpty())
            src.Write(name, "Hin", EncodeEscapes(hint));
        if (r->Count() > 0)
            src.Write(name, "Cnt", QString::number(r->Count() - 1));
        ApplyItems(src, name, r->Count(), [r](int i, const QString& v) { r->SetItemText(i, v); });
        return;
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(o)) {
        const QString txt = src.Read(name, "Txt");
        if (!txt.isEmpty())
            p->setPlainText(txt);
        SetHint(p, src.Read(name, "Hin"));
        return;
    }
    if (auto* t = qobject_cast<QTextEdit*>(o)) {
        const QString txt = src.Read(name, "Txt");
        if (!txt.isEmpty())
            t->setPlainText(txt);
        SetHint(t, src.Read(name, "Hin"));
        return;
    }
    if (auto* l = qobject_cast<QListView*>(o)) {
        const QString cap = src.Read(name, "Cap");
        if (!cap.isEmpty())
            l->setAccessibleName(cap);
        SetHint(l, src.Read(name, "Hin"));
        return;
    }
    if (auto* f = qobject_cast<TFileDialogTexts*>(o)) {
        const QString filter = src.Read(name, "Ftr");
        if (!filter.isEmpty())
            f->SetFilter(filter);
        const QString title = src.Read(name, "Tit");
        if (!title.isEmpty())
            f->SetTitle(title);
        return;
    }
    // Any other widget gets its caption through SetCaption and its hint as a tooltip.
    if (auto* w = qobject_cast<QWidget*>(o)) {
        const QString cap = src.Read(name, "Cap");
        if (!cap.isEmpty())
            SetCaption(w, cap);
        SetHint(w, src.Read(name, "Hin"));
    }
    // Timers, language components and other non-visual objects: nothing.
}

bool Skipped(const QObject* o)
{
    // Unnamed objects have no key to look up, and TLanguage components set no texts.
    const QString n = o->objectName();
    // Qt names some internal children "qt_..."; they are not ours.
    return n.isEmpty() || n.startsWith(QLatin1String("qt_")) || qobject_cast<const TLanguage*>(o);
}

void ApplyToChildren(QObject* parent, TTextSource& src)
{
    // children() is in creation order; copy it, applying may add children.
    const QObjectList kids = parent->children();
    for (QObject* o : kids) {
        // A window owned by this one has its own language section.
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && !qobject_cast<QMenu*>(w))
            continue;
        if (!Skipped(o))
            ApplyToObject(o, src, false);
        // Recursion runs even for skipped objects, so named children of an unnamed container still
        // get their texts.
        ApplyToChildren(o, src);
    }
}

} // namespace

void ApplyTexts(TLanguage* component)
{
    if (!component)
        return;
    // Without an open file nothing is applied and no signal is sent.
    TIniFile* file = LanguageFile();
    QObject* owner = component->Owner();
    if (file && owner) {
        // Once set, the alias stays even if the owner is renamed later.
        if (component->m_formAlias.isEmpty())
            component->m_formAlias = owner->objectName();
        TTextSource src(*file, component->m_formAlias);
        ApplyToObject(owner, src, true);
        ApplyToChildren(owner, src);
    }
    if (file)
        Q_EMIT component->LanguageChanged();
}

void ApplyFormTexts(QWidget* form)
{
    if (!form)
        return;
    // Only a direct child component is found; one nested deeper leaves the form unchanged.
    if (auto* lang = form->findChild<TLanguage*>(QString(), Qt::FindDirectChildrenOnly))
        ApplyTexts(lang);
}
