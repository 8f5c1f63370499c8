#pragma once
// frmAbout: the application's title, version and description, and a button that starts the
// platform's system information tool. Unlike the other secondary windows it is built afresh
// at each opening and destroyed when it is closed, so it remembers nothing.

#include "sysinfo.h"

#include <QDialog>
#include <QPoint>
#include <QSize>

class QMessageBox;

namespace lumenor {

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize ClientSize{382, 237};
    static constexpr QPoint ClientPlace{156, 129}; // from the screen's top-left corner

    // parent: the window it belongs to, which it stays above without blocking it. system:
    // how the System Info button finds and starts the tool; by default the platform's, with
    // the message box on this window.
    explicit frmAbout(QWidget *parent = nullptr);
    frmAbout(SysInfoSystem system, QWidget *parent);

private:
    SysInfoSystem m_system;
};

// The message box "System Information Is Unavailable At This Time" over parent. It is shown
// without a nested event loop, so an operation the main loop is running meanwhile goes on;
// it deletes itself when closed.
QMessageBox *showSysInfoUnavailable(QWidget *parent);

} // namespace lumenor
