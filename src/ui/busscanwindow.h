#pragma once
// F_BusScan: the Bus Scan window. Scan only sets a request; the main loop runs the scan as
// one of its operations and this window shows it as it goes: the progress over the 64
// addresses and a row for each ballast that answered, with its energy and power where it
// reports them (memory bank 202). Stop takes effect before the next
// address. A double click on a row makes its ballast the main window's target.

#include "dali/busscan.h"

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace lumenor {

class ControlPanel;

class F_BusScan : public QWidget, public BusScanView
{
    Q_OBJECT
public:
    enum Column
    {
        ColAddress,
        ColDeviceType,
        ColActualLevel,
        ColMinLevel,
        ColMaxLevel,
        ColPhysicalMinimum,
        ColGroups,
        ColLampFailure,
        ColEnergy, // memory bank 202, for gear that has it
        ColPower,
        ColumnCount
    };

    // chooseAddress puts a short address into the main window's target.
    F_BusScan(ControlPanel &control, std::function<void(int)> chooseAddress,
              QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }
    QProgressBar *progress() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }

    // BusScanView
    void scanStarted() override;
    void scanProgress(int addressesDone) override;
    void ballastFound(const ScannedBallast &ballast) override;
    void ballastEnergy(const dali::EnergyReading &energy) override;
    void scanFinished(const ScanResult &result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestScan();
    void requestStop();
    void rowChosen(int row);

    ControlPanel &m_control;
    std::function<void(int)> m_chooseAddress;
    QPushButton *m_scan;
    QPushButton *m_stop;
    QProgressBar *m_progress;
    QTableWidget *m_table;
    QLabel *m_status;
};

} // namespace lumenor
