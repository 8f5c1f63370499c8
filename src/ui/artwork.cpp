/*
 * Paints the logos, the splash picture and the application icon in code, each call building a new
 * pixmap. The logos, the about picture and the splash are layered in a fixed order: a navy
 * gradient over the whole canvas, a glow, the lamp, then any text, so an earlier layer must not be
 * moved later. The lamp is measured in multiples of its radius, which lets one routine serve radii
 * from 7 to 50. The icon has its own drawing on a 16-unit grid. QPixmap needs an existing
 * QGuiApplication, so call these only after it is constructed.
 */
#include "artwork.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace lumenor::artwork {

namespace {

// These values carry no alpha byte. QColor's QRgb constructor ignores alpha and gives an opaque
// colour.
constexpr QRgb Navy = 0x10204A;
constexpr QRgb NavyLight = 0x2A4F8F;
constexpr QRgb Glow = 0xFFE27A;

// The lamp's glass: a globe on a tapering neck.
QPainterPath glassPath(QPointF centre, qreal radius)
{
    QPainterPath globe;
    globe.addEllipse(centre, radius, radius);
    QPainterPath neck;
    // The neck starts inside the globe, so the union has one outline without a seam: at 0.7 radii
    // below the centre the globe is 0.71 radii wide to each side, the neck only 0.62.
    const qreal y0 = centre.y() + 0.7 * radius;
    const qreal y1 = centre.y() + 1.35 * radius;
    neck.moveTo(centre.x() - 0.62 * radius, y0);
    neck.lineTo(centre.x() - 0.36 * radius, y1);
    neck.lineTo(centre.x() + 0.36 * radius, y1);
    neck.lineTo(centre.x() + 0.62 * radius, y0);
    neck.closeSubpath();
    return globe.united(neck);
}

// A lit lamp whose globe of the given radius is centred at centre; it reaches 2.15 radii
// below the centre (neck, screw cap and contact).
void drawLamp(QPainter &painter, QPointF centre, qreal radius, bool rays)
{
    // The caller gets its pen, brush and hints back at the restore below. An opacity set by the
    // caller still applies to the whole lamp.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    if (rays) {
        QPen rayPen(QColor(Glow), qMax(1.0, radius / 7.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(rayPen);
        // Y grows downwards, so angles from -180 to 0 fan seven rays over the upper half only,
        // clear of the neck and cap.
        for (int degrees = -180; degrees <= 0; degrees += 30) {
            const qreal a = qDegreesToRadians(qreal(degrees));
            const QPointF dir(qCos(a), qSin(a));
            painter.drawLine(centre + dir * radius * 1.3, centre + dir * radius * 1.7);
        }
    }

    // The bright spot sits up and left of the centre. The neck's lower right corner lies about
    // 1.82 radii from it, beyond the gradient's 1.6, and takes the last colour.
    QRadialGradient glass(centre - QPointF(radius * 0.3, radius * 0.35), radius * 1.6);
    glass.setColorAt(0.0, Qt::white);
    glass.setColorAt(0.35, QColor(0xFFF4B0));
    glass.setColorAt(0.8, QColor(0xFFC928));
    glass.setColorAt(1.0, QColor(0xE89B10));
    // Line widths follow the radius but stay at least one pixel: radius 50 gives about 4.2, radius
    // 7 would give 0.58 and gets 1.
    painter.setPen(QPen(QColor(0x8A5A00), qMax(1.0, radius / 12.0)));
    painter.setBrush(glass);
    painter.drawPath(glassPath(centre, radius));

    // The filament, a small zigzag inside the globe.
    painter.setPen(QPen(QColor(0xC06000), qMax(1.0, radius / 14.0)));
    // Without this the glass gradient would fill the filament, as drawPath also fills open paths.
    painter.setBrush(Qt::NoBrush);
    QPainterPath filament;
    filament.moveTo(centre.x() - 0.3 * radius, centre.y() + 0.9 * radius);
    filament.lineTo(centre.x() - 0.3 * radius, centre.y());
    // X runs from -0.3 to +0.3 radii in steps of 0.1, and the odd steps are raised, which makes
    // three peaks between the two legs.
    for (int i = 0; i <= 6; ++i)
        filament.lineTo(centre.x() - 0.3 * radius + 0.1 * radius * i,
                        centre.y() + ((i % 2) ? -0.18 : 0.0) * radius);
    filament.lineTo(centre.x() + 0.3 * radius, centre.y() + 0.9 * radius);
    painter.drawPath(filament);

    // Screw cap with its threads, then the contact.
    const QRectF cap(centre.x() - 0.4 * radius, centre.y() + 1.35 * radius, 0.8 * radius,
                     0.6 * radius);
    QLinearGradient metal(cap.topLeft(), cap.topRight());
    metal.setColorAt(0.0, QColor(0x707070));
    metal.setColorAt(0.45, QColor(0xE8E8E8));
    metal.setColorAt(1.0, QColor(0x606060));
    painter.setPen(QPen(QColor(0x404040), qMax(1.0, radius / 14.0)));
    painter.setBrush(metal);
    painter.drawRoundedRect(cap, radius * 0.08, radius * 0.08);
    for (int i = 1; i <= 2; ++i) {
        const qreal y = cap.top() + cap.height() * i / 3.0;
        painter.drawLine(QPointF(cap.left(), y), QPointF(cap.right(), y));
    }
    painter.setBrush(QColor(0x303030));
    painter.setPen(Qt::NoPen);
    QPainterPath contact;
    contact.moveTo(cap.left() + 0.12 * radius, cap.bottom());
    contact.lineTo(cap.right() - 0.12 * radius, cap.bottom());
    contact.lineTo(centre.x() + 0.12 * radius, cap.bottom() + 0.2 * radius);
    contact.lineTo(centre.x() - 0.12 * radius, cap.bottom() + 0.2 * radius);
    contact.closeSubpath();
    painter.drawPath(contact);
    painter.restore();
}

// A bold font whose text fits into width, at most maxPixels high.
QFont fittingFont(const QString &text, qreal width, int maxPixels)
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // Sizes are tried from the largest down. The last try is 7 pixels, and that size is returned
    // even if the text is still wider.
    for (int pixels = maxPixels; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

void fillNavy(QPainter &painter, const QRectF &area)
{
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, QColor(NavyLight));
    sky.setColorAt(1.0, QColor(Navy));
    painter.fillRect(area, sky);
}

void drawGlow(QPainter &painter, QPointF centre, qreal radius)
{
    QRadialGradient glow(centre, radius);
    // Both stops are the Glow colour, spelled out because they differ in alpha: only the opacity
    // fades, from 170 to 0.
    glow.setColorAt(0.0, QColor(255, 226, 122, 170));
    glow.setColorAt(1.0, QColor(255, 226, 122, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius, radius);
}

QPixmap canvas(QSize size)
{
    QPixmap pixmap(size);
    // A new QPixmap has undefined contents; the icon leaves its corners unpainted and relies on
    // this fill.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap smallLogo()
{
    QPixmap pixmap = canvas(SmallLogoSize);
    QPainter painter(&pixmap);
    const QRectF area(QPointF(0, 0), SmallLogoSize);
    fillNavy(painter, area);
    drawGlow(painter, QPointF(11, 12), 14);
    drawLamp(painter, QPointF(11, 11), 7, false);

    const QString name = QStringLiteral("Lumenor");
    // The text starts right of the lamp, whose globe ends at x = 18, and keeps 2 pixels free at
    // the right edge.
    const QRectF textArea(22, 0, area.width() - 24, area.height());
    painter.setFont(fittingFont(name, textArea.width(), 14));
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignCenter, name);
    return pixmap;
}

QPixmap largeLogo()
{
    QPixmap pixmap = canvas(LargeLogoSize);
    QPainter painter(&pixmap);
    const QRectF area(QPointF(0, 0), LargeLogoSize);
    fillNavy(painter, area);
    drawGlow(painter, QPointF(36.5, 24), 30);
    drawLamp(painter, QPointF(36.5, 22), 11, true);

    const QString text = QStringLiteral("DALI");
    painter.setFont(fittingFont(text, area.width() - 8, 13));
    painter.setPen(QColor(Glow));
    painter.drawText(QRectF(0, 52, area.width(), 17), Qt::AlignCenter, text);
    return pixmap;
}

QPixmap aboutPicture()
{
    QPixmap pixmap = canvas(AboutPictureSize);
    QPainter painter(&pixmap);
    const QRectF area(QPointF(0, 0), AboutPictureSize);
    fillNavy(painter, area);
    // The upright ray ends 1.7 * 9.5 = 16.15 pixels above the centre, so at y = 17 it just stays
    // inside the picture.
    const QPointF lampCentre(area.width() / 2, 17);
    drawGlow(painter, lampCentre, 20);
    drawLamp(painter, lampCentre, 9.5, true);
    return pixmap;
}

QPixmap splashImage()
{
    QPixmap pixmap = canvas(SplashSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), SplashSize);
    fillNavy(painter, area);

    const QPointF lampCentre(area.width() / 2, 110);
    drawGlow(painter, lampCentre, 150);
    drawLamp(painter, lampCentre, 50, true);

    painter.setPen(Qt::white);
    const QString name = QStringLiteral("Lumenor");
    painter.setFont(fittingFont(name, area.width() - 60, 60));
    painter.drawText(QRectF(0, 232, area.width(), 70), Qt::AlignCenter, name);

    QFont small;
    small.setStyleHint(QFont::SansSerif);
    small.setPixelSize(16);
    painter.setFont(small);
    painter.setPen(QColor(Glow));
    painter.drawText(QRectF(0, 300, area.width(), 24), Qt::AlignCenter,
                     QStringLiteral("DALI lighting control panel"));
    painter.setPen(QColor(0xC8D4EC));
    small.setPixelSize(13);
    painter.setFont(small);
    // The version is read at the moment of drawing, so it has to be set on the application
    // beforehand.
    painter.drawText(QRectF(0, 326, area.width(), 20), Qt::AlignCenter,
                     QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()));

    // A row of lamps from dim to full: what the program does to a room.
    constexpr int Lamps = 9;
    for (int i = 0; i < Lamps; ++i) {
        // The offsets are centred on the middle lamp: i = 0 lies 160 pixels left at opacity 0.25,
        // i = 4 in the middle at 0.625, i = 8 160 pixels right at 1.
        const QPointF centre(area.width() / 2 + (i - (Lamps - 1) / 2.0) * 40, 368);
        painter.setOpacity(0.25 + 0.75 * i / (Lamps - 1));
        drawLamp(painter, centre, 8, false);
    }
    painter.setOpacity(1.0);
    painter.setPen(QPen(QColor(NavyLight), 2));
    painter.setBrush(Qt::NoBrush);
    // A 2-pixel pen covers one pixel on each side of its path; moving the path in by 1 keeps the
    // whole frame inside the picture.
    painter.drawRect(area.adjusted(1, 1, -1, -1));
    return pixmap;
}

namespace {
// The icon in the 16 standard colours only, without smoothing, so it stays crisp at 16 px.
QPixmap iconPixmap(int side)
{
    QPixmap pixmap = canvas(QSize(side, side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // One grid unit is 1 pixel at side 16 and 2 pixels at side 32.
    const qreal u = side / 16.0;
    const QColor black(Qt::black), yellow(0xFFFF00), white(0xFFFFFF), silver(0xC0C0C0),
        grey(0x808080), olive(0x808000);

    // Width 0 is a cosmetic pen, one pixel wide at either size.
    painter.setPen(QPen(black, 0));
    painter.setBrush(yellow);
    painter.drawEllipse(QRectF(3 * u, 0.5 * u, 10 * u, 10 * u));
    painter.drawRect(QRectF(5.5 * u, 9 * u, 5 * u, 2 * u));
    painter.setPen(Qt::NoPen);
    painter.setBrush(white);
    painter.drawEllipse(QRectF(5 * u, 2.5 * u, 3 * u, 3 * u));
    painter.setBrush(yellow);
    // This borderless patch hides the outlines where globe and neck meet. It spans 6 to 10 units,
    // so the neck's side lines at 5.5 and 10.5 remain.
    painter.drawRect(QRectF(6 * u, 8.5 * u, 4 * u, 2.4 * u));
    painter.setPen(QPen(olive, 0));
    painter.drawLine(QPointF(7 * u, 9.5 * u), QPointF(7 * u, 6 * u));
    painter.drawLine(QPointF(9 * u, 9.5 * u), QPointF(9 * u, 6 * u));
    painter.setPen(QPen(black, 0));
    painter.setBrush(silver);
    painter.drawRect(QRectF(5.5 * u, 11 * u, 5 * u, 3 * u));
    painter.setPen(QPen(grey, 0));
    painter.drawLine(QPointF(6 * u, 12.5 * u), QPointF(10 * u, 12.5 * u));
    painter.setPen(Qt::NoPen);
    painter.setBrush(black);
    painter.drawRect(QRectF(7 * u, 14 * u, 2 * u, 1.5 * u));
    return pixmap;
}
} // namespace

QIcon applicationIcon()
{
    QIcon icon;
    // Each size is drawn separately instead of scaling one, which would blur the hard edges.
    icon.addPixmap(iconPixmap(32));
    icon.addPixmap(iconPixmap(16));
    return icon;
}

} // namespace lumenor::artwork
