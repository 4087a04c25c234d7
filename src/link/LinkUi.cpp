/*
 * LinkUi() returns the installed feedback object, or a do-nothing default; PortAdvice formats the
 * key's language text.
 */
#include "LinkUi.h"

#include "Language.h"

namespace {
TLinkUi g_silent;
TLinkUi* g_ui = nullptr;
}

QString TLinkUi::PortAdvice(const QString& key, const QVariantList& args)
{
    return FormatText(LangText(key), args);
}

TLinkUi& LinkUi()
{
    return g_ui ? *g_ui : g_silent;
}

void SetLinkUi(TLinkUi* ui)
{
    g_ui = ui;
}
