// Linked into every test program: tests need no screen, also when a test is
// started by hand. Runs before main, so before any application object exists.
#include <QByteArray>
#include <QtGlobal>

namespace {
const bool kOffscreenByDefault = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();
} // namespace
