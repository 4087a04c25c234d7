#pragma once
// The measured-value list of one instrument, with the clear, zero and
// calibrate buttons and the cyclic display. A view over MeasValues.h. The
// window keeps the instrument it was opened for, and every command it sends
// goes to that one, whatever another window selected meanwhile.
#include "CsvRecorder.h"
#include "MeasValues.h"
#include "MqttMessage.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTableWidget;
class TFileDialogTexts;
class TLanguage;
class TMqttPublisher;
class TPortWatch;
class TTrendChart;

class TChanMeasForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TChanMeasForm(QWidget* parent = nullptr);
    ~TChanMeasForm() override;

    // Set by the application: the point list's OpenPointProgramming, and the
    // point last opened for programming (-1 for none).
    std::function<void()> OnOpenPointProgramming;
    std::function<int()> CurrentPointOf;
    // Set by the application: the watch that reopens a port that went away,
    // for which the cyclic display waits.
    TPortWatch* PortWatch = nullptr;

    // Opens the list for the instrument at `address` (the device list's
    // selection, read once here). A recording of another instrument ends.
    // Throws EOtlError ("NoDevSelect", "NoProgramming", "NoReaction"); the
    // window then keeps showing the instrument it showed.
    bool OpenMeasuredList(int address);
    // Reads the list of the window's instrument again. Throws as above.
    bool BuildMeasuredList(bool withProgress);
    // The instrument the window shows; -1 before it was opened.
    int Address() const { return m_device.Address(); }
    void RefreshMeasuredList();
    void ClearOrAbgleichClick(QPushButton* button);
    void Btn_ManualClick();
    // Starts the cyclic display, or asks the running one to stop.
    void Button2Click();
    bool CyclicRunning() const { return m_cyclic; }
    // Starts recording the blocks of the cyclic display into `path`, or
    // stops the recording that runs. False with a message when the file
    // cannot be made.
    bool StartRecording(const QString& path);
    void StopRecording();
    bool Recording() const { return m_recorder.Active(); }
    void RecordClick();
    // Reads a recording and shows it in a chart window of its own.
    void OpenRecordingClick();
    // Publishes the blocks of the cyclic display to an MQTT broker, or stops.
    void PublishClick();
    void StopPublishing();
    bool Publishing() const { return m_publisher != nullptr; }

    // The questions to the user; tests give their own answers here.
    std::function<QString()> RunRecordDialog;
    std::function<QString()> RunOpenRecordingDialog;
    // The broker to publish to; false when the user cancelled.
    std::function<bool(TMqttTarget*)> RunPublishDialog;
    // Told without waiting for the user: the cyclic display goes on meanwhile.
    std::function<void(const QString&)> ShowRecordingMessage;

    QTableWidget* ChanMeasList = nullptr;
    QPushButton* ReadChanList = nullptr;
    QPushButton* SetZero = nullptr;
    QPushButton* Calibrate = nullptr;
    QPushButton* ClearMax = nullptr;
    QPushButton* ClearMin = nullptr;
    QPushButton* ClearMittel = nullptr;
    QPushButton* ClearAll = nullptr;
    QPushButton* Btn_Manual = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Quit = nullptr;
    QPushButton* Record = nullptr;
    QPushButton* Publish = nullptr;
    QSplitter* Splitter = nullptr;
    TTrendChart* Trend = nullptr;
    QAction* OpenRecording = nullptr;
    TFileDialogTexts* RecordDialog = nullptr;
    TFileDialogTexts* OpenRecordingDialog = nullptr;
    QLabel* Panel1 = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Bearbeiten1 = nullptr;
    QAction* Listeaktualisieren1 = nullptr;
    QAction* ChanProg = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    class TGridSink;
    void Guarded(const std::function<void()>& action);
    // Guarded, unless the window is busy with the list or a command.
    void Command(const std::function<void()>& action);
    void SetTitles(const QStringList& titles);
    // Columns as wide as their titles and values; the window as wide as them.
    void FitColumns();
    void BuildList(const TDeviceContext& device, bool withProgress);
    // Into the chart, and into the recording when it comes from the cyclic display.
    // `measured`: false for the gap of a lost port, which is no value to publish.
    void AddBlock(const TTrendBlock& block, bool measured = true);
    void RowChanged(int row, int previousRow);
    void RunCyclicDisplay();
    void SetCyclicControls(bool running);
    // Caption and down state of the Start/Stop button.
    void ShowCyclicState();
    void DisableOtherWindows();
    void EnableOtherWindows();
    QList<int> SelectedPoints() const;
    void ShowRecordState();
    void ShowPublishState();

    TDeviceContext m_device;
    QString m_name;
    bool m_filling = false;   // the grid is being refilled: no row commands
    bool m_cyclic = false;
    bool m_stopping = false;   // Stop was clicked; the display ends soon
    QList<QPointer<QWidget>> m_disabled;
    QList<int> m_listed;       // points the last read brought values for
    QDateTime m_readTime;      // when they arrived
    bool m_cycleBlock = false; // the list is being read for a cyclic block
    TCsvRecorder m_recorder;
    std::unique_ptr<TMqttPublisher> m_publisher;
};
