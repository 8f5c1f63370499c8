#pragma once
// The real main window, on the real serial port object, with port 1 mapped to a simulated
// bridge on a pseudo-terminal. Clicks go through the widgets; the outcome is read off the
// simulated gear and the frames the bridge received.

#include "sim/simulator.h"
#include "ui/indicatorlamp.h"
#include "ui/mainwindow.h"
#include "ui/progsetup.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace lumenor::e2e {

class Rig
{
public:
    explicit Rig(sim::Installation installation = sim::Installation::fourBallasts())
        : simulator(std::move(installation))
    {
    }

    bool start()
    {
        QString error;
        if (!simulator.start(&error)) {
            qWarning("simulator: %s", qPrintable(error));
            return false;
        }
        PortMap ports = PortMap::fromDevices({});
        ports.setOverride(1, simulator.slavePath());
        main = std::make_unique<Main>(ports);
        const bool loaded = main->load();
        main->show();
        return loaded;
    }

    template <typename T = QWidget> T *control(QWidget *window, const char *name)
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    template <typename T = QWidget> T *mainControl(const char *name)
    {
        return control<T>(main.get(), name);
    }

    void click(QWidget *window, const char *name)
    {
        auto *button = control<QAbstractButton>(window, name);
        QVERIFY(button->isVisible() || !window->isVisible());
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void setText(QWidget *window, const char *name, const QString &text)
    {
        auto *field = control<QLineEdit>(window, name);
        field->selectAll();
        QTest::keyClicks(field, text);
        QCOMPARE(field->text(), text);
    }

    // Faster ticks and a status poll on every idle tick.
    void quickSettings(const QString &updateRate, const QString &interval)
    {
        QWidget *setup = &main->progSetup();
        setText(setup, "T_UpdateRate", updateRate);
        setText(setup, "T_EventTimer", interval);
        QTest::mouseClick(control<QAbstractButton>(setup, "C_Update"), Qt::LeftButton);
    }

    // The bus frames the bridge put on the bus since the last clear, as "first,second".
    QStringList busFrames() const
    {
        QStringList out;
        for (const sim::BusRecord &r : simulator.bus())
            out << QStringLiteral("%1,%2").arg(r.first).arg(r.second);
        return out;
    }

    sim::Simulator simulator;
    std::unique_ptr<Main> main;
};

} // namespace lumenor::e2e
