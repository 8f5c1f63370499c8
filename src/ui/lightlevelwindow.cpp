#include "lightlevelwindow.h"

#include "controls.h"
#include "core/fieldtext.h"
#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelchart.h"
#include "scheduler/lightlevelpoll.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace lumenor {

namespace {
constexpr int PictureBorder = 2; // the sunken border of Picture1
}

ChartView::ChartView(const LightLevelChart &chart, QWidget *parent)
    : QWidget(parent), m_chart(chart)
{
    // The image covers the whole area, so nothing needs erasing before it is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), m_chart.image(), event->rect());
}

F_LightLevel::F_LightLevel(const LightLevelChart &chart, SetupFields &setup, QWidget *parent)
    : QWidget(parent), m_setup(setup)
{
    setUpToolWindow(*this, "F_LightLevel", QStringLiteral("Light Level"), {361, 155});

    m_picture = placeControl<QFrame>(this, "Picture1", {16, 16, 329, 97});
    m_picture->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    m_view = new ChartView(chart, m_picture);
    m_view->setObjectName(QStringLiteral("Picture1_Chart"));
    m_view->setGeometry(PictureBorder, PictureBorder, LightLevelChart::ImageSize.width(),
                        LightLevelChart::ImageSize.height());

    // The labels are see-through, so the chart shows around their text.
    m_title =
        placeControl<QLabel>(m_view, "Label2", {8, 8, 137, 33}, QStringLiteral("Light Level"));
    m_title->setFont(panelFont(13.5, true));
    m_title->setAlignment(Qt::AlignCenter);
    m_level = placeControl<QLabel>(m_view, "Label3", {40, 40, 65, 25}, QStringLiteral("0%"));
    m_level->setFont(panelFont(9.75, true));
    m_level->setAlignment(Qt::AlignCenter);

    m_rate = placeControl<QLineEdit>(this, "Text1", {16, 128, 41, 19}, QStringLiteral("5"));
    m_rate->setAlignment(Qt::AlignCenter);
    // The poll leaves a bad divider alone while it is being typed; once the operator is done
    // with the field (Return, or the focus moves on) it is put back to the default. The field,
    // not the window, is the context: the focus also leaves it while the window is destroyed.
    connect(m_rate, &QLineEdit::editingFinished, m_rate, [rate = m_rate] {
        if (!fieldToByte(rate->text()))
            rate->setText(QString::fromLatin1(LightLevelPoll::DefaultDividerText));
    });
    placeControl<QLabel>(this, "Label1", {64, 128, 73, 17}, QStringLiteral("Update Rate"));
    auto *close =
        placeControl<QPushButton>(this, "C_Close", {264, 128, 81, 17}, QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, [this] {
        hide();
        m_setup.setLightLevelPolling(false);
    });
}

void F_LightLevel::chartChanged()
{
    m_view->update();
}

void F_LightLevel::closeEvent(QCloseEvent *event)
{
    event->ignore();
    m_setup.setLightLevelPolling(false);
    hide();
}

} // namespace lumenor
