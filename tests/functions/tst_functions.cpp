// The function sets: the scan of the "f9P19" answer, and the window's marks
// and clicks against the simulator.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "DeviceContext.h"
#include "DeviceScan.h"
#include "Funktion.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Serial.h"
#include "Transaction.h"

#include <QTableWidget>
#include <QtTest>

namespace {

// Stands in for the link's user interface and only records each error text it is given, so the
// tests can compare the messages with the expected language texts instead of seeing a dialog.
class TErrorUi : public TLinkUi {
public:
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
};
// One object for the whole run: initTestCase installs it with SetLinkUi, and init empties its list
// before each test.
TErrorUi g_ui;

// The address of the instrument under test; the window title is expected to start with "12", and
// kAddr + 1 serves as the other instrument.
constexpr int kAddr = 12;

} // namespace

// Each test gets a new simulator bus and a new function window from init, and cleanup destroys
// both, window first, so no marks or instruments carry over from one test to the next.
class TstFunctions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void scanIsTolerant_data();
    void scanIsTolerant();
    void marksShowTheValues();
    void clickSendsTheToggle_data();
    void clickSendsTheToggle();
    void clickOnItsOwnInstrument_data();
    void clickOnItsOwnInstrument();
    void clickWithoutPort();
    void errorsOfPrepare_data();
    void errorsOfPrepare();
    void descriptionsInEveryLanguage();

private:
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TFunctForm> m_form;
    // Adds an instrument at kAddr to the simulator with the given leading function values; sets =
    // false gives an instrument without function sets, which PrepareFunctions reports as
    // "NoFunction".
    void Values(const QList<int>& values, bool sets = true);
};

void TstFunctions::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    // The end-of-text wait and the timeout timer are set to the same 4000 ms.
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
}

void TstFunctions::init()
{
    m_bus = std::make_unique<TSimBus>();
    SelectedDevice = kAddr;
    // A fresh table entry with a known name, so the window title reads "12   TROCKNER 1".
    DeviceTable()[kAddr] = TDeviceData();
    DeviceTable()[kAddr].DeviceName = QStringLiteral("TROCKNER 1");
    m_form = std::make_unique<TFunctForm>();
    ApplyFormTexts(m_form.get());
    g_ui.errors.clear();
}

void TstFunctions::cleanup()
{
    m_form.reset();
    m_bus.reset();
}

void TstFunctions::Values(const QList<int>& values, bool sets)
{
    // Only the first values.size() functions are set; the others keep the instrument's starting
    // values.
    m_bus->Add(kAddr, [&](otlsim::Instrument& d) {
        d.functionSets = sets;
        for (int i = 0; i < values.size(); ++i)
            d.functions[size_t(i)] = values[i];
    });
}

void TstFunctions::scanIsTolerant_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<int>>("first");   // the leading values; the rest must be 0
    QByteArray full;
    for (int i = 0; i < FunctionCount; ++i)
        full += "SET " + QByteArray::number(i % 4) + " F" + QByteArray::number(i) + "\r\n";
    QList<int> fullValues;
    for (int i = 0; i < FunctionCount; ++i)
        fullValues << i % 4;
    QTest::newRow("29 lines, numbers after the value ignored") << full << fullValues;
    QTest::newRow("fewer lines leave zeros") << QByteArray("\r\n3 a\r\n2 b\r\n1 c\r\n") << QList<int>{3, 2, 1};
    QTest::newRow("blank and text lines skipped to the next digit")
        << QByteArray("\r\nFUNKTIONEN:\r\n\r\n  1\r\nx2y\r\n") << QList<int>{1, 2};
    QTest::newRow("no line end after the last value") << QByteArray("1\r\n3") << QList<int>{1, 3};
    // A single line yields one value: only the first number, 2, is taken.
    QTest::newRow("no line end at all") << QByteArray("2 3 4") << QList<int>{2};
    // The LF does not end the line, so "1\n2" is one line with the value 1; "3" is the next value.
    QTest::newRow("LF alone is no line end") << QByteArray("1\n2\r\n3\r\n") << QList<int>{1, 3};
    QTest::newRow("empty") << QByteArray() << QList<int>{};
    // Five thousand nines do not overflow: the value stops at nine digits, 999999999.
    QTest::newRow("endless digits stay bounded") << QByteArray(5000, '9') << QList<int>{999999999};
}

void TstFunctions::scanIsTolerant()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<int>, first);
    const TFunctionValues v = ParseFunctionValues(answer);
    // Every one of the FunctionCount entries is checked, and those beyond the expected list must
    // be 0.
    for (int i = 0; i < FunctionCount; ++i)
        QCOMPARE(v[size_t(i)], i < first.size() ? first[i] : 0);
}

void TstFunctions::marksShowTheValues()
{
    // Columns 2, 3 and 4 are "Set 1", "Set 2" and "none". Bit 1 of a value marks set 1, bit 2
    // marks set 2, and 0 marks none: 3 marks both sets, while 4 has neither bit and leaves the row
    // with no mark.
    Values({1, 2, 3, 4, 0});
    QCOMPARE(m_form->PrepareFunctions(), 0);
    // Preparing selects the instrument with G12, then reads the function values with f9 and P19.
    QCOMPARE(m_bus->host.Log(), (QStringList{"G12", "f9", "P19"}));
    const QTableWidget* list = m_form->List;
    auto marks = [&](int row) {
        return QStringList{list->item(row, 2)->text(), list->item(row, 3)->text(), list->item(row, 4)->text()};
    };
    // A marked cell holds "    X", an unmarked one a single space.
    const QString x = QStringLiteral("    X"), b = QStringLiteral(" ");
    QCOMPARE(marks(0), (QStringList{x, b, b}));
    QCOMPARE(marks(1), (QStringList{b, x, b}));
    QCOMPARE(marks(2), (QStringList{x, x, b}));
    QCOMPARE(marks(3), (QStringList{b, b, b}));
    QCOMPARE(marks(4), (QStringList{b, b, x}));
    QCOMPARE(marks(28), (QStringList{b, b, x}));
    QCOMPARE(m_form->windowTitle(), LangText("DefFuncForm_Cap") + "12   TROCKNER 1");
    QCOMPARE(list->horizontalHeaderItem(2)->text(), QStringLiteral("Set 1"));
}

void TstFunctions::clickSendsTheToggle_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("after");
    const int left = int(Qt::LeftButton);
    // The function number is sent with two digits, with "-" when it leaves a set: function 5 with
    // value 3 leaving set 1 sends "o-05" and keeps only set 2 (after = 2).
    QTest::newRow("function 10 into set 1") << 10 << 2 << 0 << left << QStringList{"f1", "o10"} << 1;
    QTest::newRow("function 5 out of set 1") << 5 << 2 << 3 << left << QStringList{"f1", "o-05"} << 2;
    QTest::newRow("function 12 into set 2") << 12 << 3 << 1 << left << QStringList{"f2", "o12"} << 3;
    // A click in the "none" column with value 3 sends "f3" and "o-00", which empties both sets.
    QTest::newRow("function 0 into none") << 0 << 4 << 3 << left << QStringList{"f3", "o-00"} << 0;
    // A function that is already in "none" sends nothing when "none" is clicked again.
    QTest::newRow("marked none sends nothing") << 7 << 4 << 0 << left << QStringList{} << 0;
    QTest::newRow("description column sends nothing") << 3 << 0 << 1 << left << QStringList{} << 1;
    QTest::newRow("right button sends nothing") << 10 << 2 << 0 << int(Qt::RightButton) << QStringList{} << 0;
}

void TstFunctions::clickSendsTheToggle()
{
    QFETCH(int, function);
    QFETCH(int, column);
    QFETCH(int, value);
    QFETCH(int, button);
    QFETCH(QStringList, sent);
    QFETCH(int, after);
    QList<int> values(FunctionCount, 0);
    // All functions are 0 except the one under test.
    values[function] = value;
    Values(values);
    QCOMPARE(m_form->PrepareFunctions(), 0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_bus->host.ClearLog();
    QTableWidget* list = m_form->List;
    // The row is scrolled into view first, so that its rectangle lies inside the viewport where
    // the click lands.
    list->scrollToItem(list->item(function, column));
    const QPoint at = list->visualItemRect(list->item(function, column)).center();
    QTest::mouseClick(list->viewport(), Qt::MouseButton(button), {}, at);
    QStringList expected = sent;
    if (!sent.isEmpty())
        expected << "f9" << "P19";
    QCOMPARE(m_bus->host.Log(), expected);
    // Bit 1 of after expects the set 1 mark, bit 2 the set 2 mark, and 0 the "none" mark.
    QCOMPARE(list->item(function, 2)->text().trimmed() == "X", (after & 1) != 0);
    QCOMPARE(list->item(function, 3)->text().trimmed() == "X", (after & 2) != 0);
    QCOMPARE(list->item(function, 4)->text().trimmed() == "X", after == 0);
    QVERIFY(g_ui.errors.isEmpty());
}

// Another window selected another instrument after the window opened: the
// click still goes to the window's own one, and a refusal is told.
void TstFunctions::clickOnItsOwnInstrument_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("accepted") << false;
    QTest::newRow("refused") << true;
}

void TstFunctions::clickOnItsOwnInstrument()
{
    QFETCH(bool, refuse);
    Values({});
    m_bus->Add(kAddr + 1, [](otlsim::Instrument& d) { d.functionSets = true; });
    QCOMPARE(m_form->PrepareFunctions(), 0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Another window's choice is imitated: the selection moves to 13, and a read runs on that
    // instrument.
    SelectedDevice = kAddr + 1;
    QByteArray answer;
    QCOMPARE(TDeviceContext(kAddr + 1).Run(QStringLiteral("f9P19"), answer, 4000), 0);
    if (refuse)
        m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, QStringLiteral("f1o10")));
    m_bus->host.ClearLog();
    QTableWidget* list = m_form->List;
    list->scrollToItem(list->item(10, 2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(10, 2)).center());
    // The click selects its own instrument again with G12 before it sends the toggle and reads the
    // values back.
    QCOMPARE(m_bus->Sent(), (QStringList{"G12", "f1o10", "f9P19"}));
    // The model belongs to the simulator host, so it is read only while the host is locked.
    m_bus->host.Lock();
    const int own = m_bus->host.Model().Device(kAddr)->functions[10];
    const int other = m_bus->host.Model().Device(kAddr + 1)->functions[10];
    m_bus->host.Unlock();
    QCOMPARE(own, refuse ? 0 : 1);
    QCOMPARE(other, 0);
    QCOMPARE(list->item(10, 2)->text().trimmed() == "X", !refuse);
    QCOMPARE(g_ui.errors, refuse ? QStringList{FormatText(LangText("FunctionRefused"), {QStringLiteral("f1o10")})} : QStringList());
    QCOMPARE(m_form->windowTitle(), LangText("DefFuncForm_Cap") + "12   TROCKNER 1");
}

// The port went away while the window is open: a click says so at once
// and changes no mark.
void TstFunctions::clickWithoutPort()
{
    Values({});
    QCOMPARE(m_form->PrepareFunctions(), 0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // The port is closed after the window has been prepared, so the click finds no port.
    Serial1().Close();
    m_bus->host.ClearLog();
    QTableWidget* list = m_form->List;
    list->scrollToItem(list->item(10, 2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(10, 2)).center());
    QVERIFY(m_bus->Sent().isEmpty());
    QCOMPARE(g_ui.errors, QStringList{LangText("NoPortToSend")});
    QVERIFY(list->item(10, 2)->text().trimmed().isEmpty());
}

void TstFunctions::errorsOfPrepare_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("sets");
    QTest::addColumn<QString>("key");
    QTest::newRow("no device") << -1 << true << true << "NoDevSelect";
    QTest::newRow("silent device") << kAddr << false << true << "NoReaction";
    QTest::newRow("no function sets") << kAddr << true << false << "NoFunction";
    QTest::newRow("no port") << kAddr << true << true << "NoPortToSend";
}

void TstFunctions::errorsOfPrepare()
{
    QFETCH(int, selected);
    QFETCH(bool, present);
    QFETCH(bool, sets);
    QFETCH(QString, key);
    // Without present, no instrument answers at kAddr, which gives "NoReaction".
    if (present)
        Values({}, sets);
    SelectedDevice = selected;
    const bool noPort = key == QLatin1String("NoPortToSend");
    if (noPort) {
        Serial1().Close();
        // The log is cleared after the close, so that only what the prepare sends is checked.
        m_bus->host.ClearLog();
    }
    QString error;
    // Failures come as EOtlError; if nothing is thrown, error stays empty and the compare with the
    // key's text fails.
    try {
        m_form->PrepareFunctions();
    } catch (const EOtlError& e) {
        error = e.Text();
    }
    QCOMPARE(error, LangText(key));
    if (noPort)
        QVERIFY(m_bus->Sent().isEmpty());
}

void TstFunctions::descriptionsInEveryLanguage()
{
    for (int id : {1031, 1033, 1036}) {
        QVERIFY(SwitchLanguage(id));
        // The window applies the newly switched language to its rows and headers.
        m_form->Language1LanguageChanged();
        for (int r = 0; r < FunctionCount; ++r)
            for (int c = 0; c < 2; ++c)
                QVERIFY2(!m_form->List->item(r, c)->text().contains("Text not Found"), qPrintable(QString::number(r)));
        for (int c = 0; c < 5; ++c)
            QVERIFY(!m_form->List->horizontalHeaderItem(c)->text().contains("Text not Found"));
        // Function 7 has no short name: the whole text is the description.
        QCOMPARE(m_form->List->item(7, 0)->text(), LangText("FC_07"));
        QCOMPARE(m_form->List->item(7, 1)->text(), QString());
        QVERIFY(!LangText("FC_07").contains('|'));
        // An entry "short|description" is split at '|': column 0 gets the part after it and column
        // 1 the part before it.
        QCOMPARE(m_form->List->item(8, 0)->text() + "|", LangText("FC_08").mid(LangText("FC_08").indexOf('|') + 1) + "|");
        QCOMPARE(m_form->List->item(8, 1)->text(), LangText("FC_08").left(LangText("FC_08").indexOf('|')));
    }
    // English is switched back on so that later tests see the texts they expect.
    QVERIFY(SwitchLanguage(1033));
}

QTEST_MAIN(TstFunctions)
#include "tst_functions.moc"
