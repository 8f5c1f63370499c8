#pragma once
// F_InfoStack: the window that shows the Information stack, newest line first. The log lives
// in the InfoStack model whether or not the window is shown; the window only displays it.
// A new line is put at the top of the text box while the window is visible, which costs the
// same however long the log is; while it is hidden, nothing is done until it is shown again.

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace lumenor {

class InfoStack;

class F_InfoStack : public QWidget
{
    Q_OBJECT
public:
    explicit F_InfoStack(InfoStack &log, QWidget *parent = nullptr);

    QPlainTextEdit *textBox() const { return m_text; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void addLine(const QString &line);
    void clearText();
    void rebuild();

    InfoStack &m_log;
    QPlainTextEdit *m_text;
    QPushButton *m_clear;
    QPushButton *m_close;
    bool m_stale = true; // lines came while hidden, or the window has never been shown
};

} // namespace lumenor
