#pragma once
// Switching one measuring point of a connector on or off, without widgets.
#include <QString>
#include <array>

constexpr int ActivationChoices = 4;

struct TActivationChoice {
    int Point = -1;          // -1: stands for no point
    QString Caption;
    bool Deactivates = false; // an active point, offered for switching off
    bool Enabled = false;
};

struct TActivationPlan {
    QString Caption;
    std::array<TActivationChoice, ActivationChoices> Choices;
};

// The active points of the connector first, then the inactive ones, as many
// as one connector holds (DeviceChannels div ConnCount; 4 when the device
// does not say), at most four.
TActivationPlan PrepareActivation(int address, int connector);

// Selects point `point` and switches it: "C00" when it is present, else
// "B14" (range Batt). A refused command beeps; the pauses keep the
// instrument's pace. Returns false when a command failed.
bool SwitchPoint(int address, int point);

// Pauses of the switch sequence in ms; tests shorten the closing one.
extern int ActivationSettleMs;
