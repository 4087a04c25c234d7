#include "LinkUi.h"

namespace {
TLinkUi g_silent;
TLinkUi* g_ui = nullptr;
}

TLinkUi& LinkUi()
{
    return g_ui ? *g_ui : g_silent;
}

void SetLinkUi(TLinkUi* ui)
{
    g_ui = ui;
}
