/*
 * Paints one stored picture in a borderless window of fixed size, and centres windows on their
 * screen.
 */
#include "splash.h"

#include "artwork.h"

#include <QPainter>
#include <QScreen>

namespace lumenor {

Splash::Splash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_picture(artwork::splashImage())
{
    setObjectName(QStringLiteral("Splash"));
    // Qt skips erasing the background, so the picture has to cover the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(artwork::SplashSize);
    // Must follow setFixedSize, because centring uses the current size.
    centreOnScreen(*this);
}

void Splash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void centreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    window.move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace lumenor
