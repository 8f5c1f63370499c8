#include "controls.h"

#include <QFontDatabase>

namespace lumenor {

namespace {
constexpr int FallbackStretch = 82; // per cent of the face's normal width
}

QFont panelFont(qreal pointSize, bool bold)
{
    static const QString wanted = QStringLiteral("MS Sans Serif");
    static const bool available = QFontDatabase::hasFamily(wanted);
    QFont font(available ? wanted : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
    // MS Sans Serif is a narrow face and the controls are sized for it; the usual stand-ins
    // are a fifth wider at the same height. Narrowed to match, "Event Timer (ms)" and
    // "Broadcast" still fit their places.
    if (!available)
        font.setStretch(FallbackStretch);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void setUpToolWindow(QWidget &window, const char *name, const QString &caption, QSize clientSize)
{
    window.setObjectName(QString::fromLatin1(name));
    window.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    window.setWindowTitle(caption);
    window.setFont(panelFont(DefaultPointSize));
    window.setFixedSize(clientSize);
}

} // namespace lumenor
