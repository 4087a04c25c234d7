#pragma once
// The instrument (and point) a window was opened for. Every command the
// window sends goes through it, so that it reaches that instrument whatever
// another window, the scan or the terminal selected meanwhile: before a
// command it sends "G" + address, and "E" + point for a point window, when
// the bus may have another one selected.
#include "DeviceData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TCOMMLink;

class TDeviceContext {
public:
    TDeviceContext() = default;
    explicit TDeviceContext(int address, int point = -1);

    bool IsSet() const { return m_address >= 0 && m_address < MaxDevices; }
    int Address() const { return m_address; }
    // -1: the window works on the instrument, not on one point.
    int Point() const { return m_point; }
    void SetPoint(int point) { m_point = point; }

    // The record of the instrument. Throws EOtlError ("NoDevSelect") when
    // the context names none.
    TDeviceData& Device() const;

    // Selects the instrument and point on the bus unless they are selected
    // already. False when a selection was not answered (or was refused).
    bool TrySelect() const;
    // TrySelect; throws EOtlError ("NoDevSelect", "NoPortToSend",
    // "NoReaction").
    void Select() const;
    // Throws EOtlError ("NoPortToSend") when no port is open: nothing can
    // answer, which is told at once rather than as silence after the
    // time-out.
    static void RequirePort();
    // Sends "G" + address (and "E" + point) even when the bus seems to have
    // them selected: for the first command of a window that just opened.
    bool ForceSelect() const;

    // RunCommand / RunCommandPaced on this instrument; rcTimedOut when the
    // selection failed, and then the command is not sent.
    int Run(const QString& command, QByteArray& answer, int capacity) const;
    int RunPaced(const QString& command, QByteArray& answer, int capacity) const;

    // A batch of the command link on this instrument: false when the
    // selection failed (nothing of the batch is sent) or the batch failed.
    bool RunLines(TCOMMLink& link, const QStringList& lines) const;

private:
    bool SelectAddress(bool force) const;
    bool SelectPoint(bool force) const;

    int m_address = -1;
    int m_point = -1;
};

QString PointCommand(int point);   // "E" + two digits
