#pragma once
// Helpers of the window tests: a main window whose four ports lead nowhere, and lookups of
// controls and windows by their names.

#include "bridge/portmap.h"
#include "scheduler/lightlevelchart.h"
#include "ui/ballastwindows.h"
#include "ui/commissioningwindow.h"
#include "ui/indicatorlamp.h"
#include "ui/infostackwindow.h"
#include "ui/lightlevelwindow.h"
#include "ui/mainwindow.h"
#include "ui/progsetup.h"
#include "ui/senddirect.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <memory>

namespace lumenor::uitest {

// Every port maps to a device that does not exist, so nothing a test does reaches a real
// serial line.
inline PortMap missingPorts()
{
    PortMap map = PortMap::fromDevices({});
    for (int port = 1; port <= PortMap::PortCount; ++port)
        map.setOverride(port, QStringLiteral("/nonexistent/lumenor-test-port-%1").arg(port));
    return map;
}

// A main window whose Timer1 is stopped: a test decides when anything is served.
inline std::unique_ptr<Main> quietMain(PortMap ports = missingPorts())
{
    auto main = std::make_unique<Main>(std::move(ports));
    main->timer().setEnabled(false);
    return main;
}

// The window of the given name: "Main" is the client area of the main window, since the
// layouts are given relative to it.
inline QWidget *clientOf(Main &main, const QString &window)
{
    if (window == QLatin1String("Main"))
        return main.centralWidget();
    if (window == QLatin1String("F_SendDirect"))
        return &main.sendDirect();
    if (window == QLatin1String("F_ProgSetup"))
        return &main.progSetup();
    if (window == QLatin1String("F_InfoStack"))
        return &main.infoStackWindow();
    if (window == QLatin1String("F_LightLevel"))
        return &main.lightLevel();
    if (window == QLatin1String("F_BallastSettings"))
        return &main.ballastSettings();
    if (window == QLatin1String("F_GotoSceneLevel"))
        return &main.scenes();
    if (window == QLatin1String("F_GotoGroup"))
        return &main.groups();
    if (window == QLatin1String("F_Commissioning"))
        return &main.commissioning();
    return nullptr;
}

inline QWidget *topLevelOf(Main &main, const QString &window)
{
    return window == QLatin1String("Main") ? &main : clientOf(main, window);
}

template <typename T = QWidget> T *control(QWidget *window, const QString &name)
{
    return window ? window->findChild<T *>(name) : nullptr;
}

inline void showAndWait(QWidget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

} // namespace lumenor::uitest
