#pragma once
// F_InfoStack: the window that shows the Information stack, newest line first. The log lives
// in the InfoStack model whether or not the window is shown; the window only displays it.
// While the window is visible, new lines are gathered and put at the top of the text box
// together, at most every DisplayInterval, so a fast stream of lines costs the display no
// more than a slow one; while it is hidden nothing is done until it is shown again, and then
// the whole log is shown at once. The text box holds what the log holds, cap included.

#include <QTimer>
#include <QWidget>
#include <chrono>

class QPlainTextEdit;
class QPushButton;

namespace lumenor {

class InfoStack;

class F_InfoStack : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DisplayInterval{100};

    explicit F_InfoStack(InfoStack &log, QWidget *parent = nullptr);

    QPlainTextEdit *textBox() const { return m_text; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void addLine();
    void showGathered();
    void clearText();
    void rebuild();

    InfoStack &m_log;
    QPlainTextEdit *m_text;
    QPushButton *m_clear;
    QPushButton *m_close;
    QTimer m_display;         // single shot, started by the first line not yet shown
    qsizetype m_gathered = 0; // lines logged since the text box last caught up
    bool m_stale = true;      // lines came while hidden, or the window has never been shown
};

} // namespace lumenor
