#pragma once
// A form's children keep sending signals while QWidget's destructor deletes
// them (a line edit that loses focus finishes its edit, the application
// reports the focus change). By then the form's own part is destroyed, so
// its slots must not run: a form that reacts to such signals calls this
// first thing in its destructor.
class QObject;

void DetachSlotsOf(QObject* form);
