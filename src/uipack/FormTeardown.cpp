#include "FormTeardown.h"

#include <QCoreApplication>
#include <QObject>

void DetachSlotsOf(QObject* form)
{
    // Connections to a lambda count the form as their receiver too.
    for (QObject* child : form->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, form, nullptr);
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::disconnect(app, nullptr, form, nullptr);
}
