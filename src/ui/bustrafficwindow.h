#pragma once
// F_BusTraffic: the Bus Traffic window, a live list of every frame the program writes to the
// bridge and every reply it reads, decoded, newest at the bottom. The lines are kept by the
// TrafficLog from the start of the run, so Pause only freezes the view: what came meanwhile
// shows when it is released.

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace lumenor {

class TrafficLog;

class F_BusTraffic : public QWidget
{
    Q_OBJECT
public:
    explicit F_BusTraffic(TrafficLog &log, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return m_view; }
    // Writes every line kept to a text file; false (with the reason) when it cannot.
    bool saveTo(const QString &path, QString *error = nullptr) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addLine(const QString &line);
    void rebuild();
    void save();

    TrafficLog &m_log;
    QPlainTextEdit *m_view;
    QPushButton *m_pause;
    bool m_stale = true; // the view lags the log: it was paused or hidden
};

} // namespace lumenor
