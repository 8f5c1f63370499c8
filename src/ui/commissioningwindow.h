#pragma once
// F_Commissioning: short addresses for new gear, or for every gear, and a flash of a found
// ballast. The buttons only record a request for the main loop; the table and the progress
// text follow the run as the main loop reports it.

#include "scheduler/commissionoperation.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lumenor {

// The Replace Ballast ending in the one line the progress label has room for.
QString replaceShortText(const inst::ReplaceResult &result);

class ControlPanel;

class F_Commissioning : public QWidget, private CommissionView
{
    Q_OBJECT
public:
    enum Column
    {
        RandomColumn,
        ShortAddressColumn,
        ResultColumn
    };

    explicit F_Commissioning(ControlPanel &control, QWidget *parent = nullptr);
    ~F_Commissioning() override;

    QTableWidget *table() const { return m_table; }
    QLabel *progressLabel() const { return m_progress; }
    // What the main loop's runs tell this window, for the tests to tell it endings the
    // simulated bus would take long to bring about.
    CommissionView &view() { return *this; }
    // True from a click that asks for a run until the run has ended.
    bool busy() const { return m_busy; }
    // What "Replace Ballast..." has up, for the tests; null when not shown.
    QDialog *replaceDialog() const { return m_replaceDialog; }
    QMessageBox *messageBox() const { return m_message; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // CommissionView
    void commissionStarted(const CommissionJob &job) override;
    void commissionFinished(const CommissionJob &job, const CommissionReport &report) override;
    void replaceFinished(const CommissionJob &job, const inst::ReplaceResult &result) override;
    void progress(const JobProgress &progress) override;
    void ballastCommissioned(const BallastResult &result) override;

    void request(const CommissionJob &job);
    void confirmReaddressAll();
    void askReplacement();
    void replacementChosen(int address, const QString &path);
    void refuse(const QString &text);
    void identifySelected();
    int selectedShortAddress() const;
    void updateButtons();

    ControlPanel &m_control;
    QPushButton *m_addressNew;
    QPushButton *m_readdressAll;
    QPushButton *m_stop;
    QPushButton *m_identify;
    QPushButton *m_replace;
    QLabel *m_progress;
    QTableWidget *m_table;
    bool m_busy = false;
    QString m_folder; // where the last installation file was chosen
    // What the last Replace Ballast... dialog was given, offered again by the next one.
    int m_replaceAddress = 0;
    QString m_replacePath;
    QPointer<QDialog> m_replaceDialog;
    QPointer<QMessageBox> m_message;
};

} // namespace lumenor
