#include "colourtemperaturewindow.h"

#include "controls.h"
#include "scheduler/controlpanel.h"
#include "slider.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

namespace lumenor {

namespace {
constexpr QSize ClientSize{417, 137};
constexpr int ArrowStepKelvin = 10;
constexpr int PageStepKelvin = 100;

QString kelvinText(int kelvin)
{
    return QStringLiteral("%1 K").arg(kelvin);
}
} // namespace

F_ColourTemperature::F_ColourTemperature(ControlPanel &control, QWidget *parent)
    : QWidget(parent), m_control(control)
{
    setUpToolWindow(*this, "F_ColourTemperature", QStringLiteral("Colour Temperature"), ClientSize);

    auto *caption = placeControl<QLabel>(this, "Label1", {16, 8, 385, 17},
                                         QStringLiteral("Colour Temperature (warm - cool)"));
    caption->setAlignment(Qt::AlignCenter);
    m_slider = placeControl<Slider>(this, "Sl_ColourTemperature", {16, 28, 385, 21});
    m_slider->setArrowStep(ArrowStepKelvin);
    m_slider->setPageStep(PageStepKelvin);
    // Every step sends frames to the ballast: a wheel turned while the pointer merely passes
    // over the slider must not.
    m_slider->setWheelSteps(false);
    m_slider->setToolTip(QStringLiteral("Colour temperature of the addressed ballast..."));
    m_slider->setEnabled(false);
    m_warmest = placeControl<QLabel>(this, "L_Warmest", {16, 52, 100, 17});
    m_coolest = placeControl<QLabel>(this, "L_Coolest", {301, 52, 100, 17});
    m_coolest->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_actual = placeControl<QLabel>(this, "L_Actual", {16, 76, 385, 17});
    m_actual->setFont(panelFont(9.75, true));
    m_actual->setAlignment(Qt::AlignCenter);
    m_reason = placeControl<QLabel>(this, "L_Reason", {16, 96, 385, 17});
    m_reason->setAlignment(Qt::AlignCenter);
    auto *close =
        placeControl<QPushButton>(this, "C_Close", {320, 116, 81, 17}, QStringLiteral("Close"));

    connect(m_slider, &Slider::scrolled, this,
            [this](int position) { m_slider->setTipText(kelvinText(position)); });
    // Once per drag (at the release) and per key step: the latest value waits for the loop.
    connect(m_slider, &Slider::changed, this,
            [this](int kelvin) { m_control.requestColourTemperature(kelvin); });
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    m_control.setColourTemperatureView(this);
}

// The panel was given a plain pointer to this object, so it is taken back here; otherwise the next
// reading would go to a destroyed window.
F_ColourTemperature::~F_ColourTemperature()
{
    m_control.closeColourTemperature();
    m_control.setColourTemperatureView(nullptr);
}

void F_ColourTemperature::colourTemperatureRead(const TcWindowState &state)
{
    m_reason->setText(state.reason);
    m_reason->setToolTip(state.reason);
    m_slider->setEnabled(state.usable);
    if (!state.usable) {
        m_warmest->clear();
        m_coolest->clear();
        m_actual->clear();
        // The thumb would otherwise still show the ballast read before this one.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_slider->minimum());
        return;
    }
    m_warmest->setText(kelvinText(state.warmestKelvin));
    m_coolest->setText(kelvinText(state.coolestKelvin));
    m_actual->setText(actualTcText(state.actualKelvin));
    // The bounds and the thumb follow the gear, which sends nothing back to them; a thumb the
    // operator holds stays where it is.
    if (m_slider->isSliderDown())
        return;
    const QSignalBlocker blocker(m_slider);
    m_slider->setRange(state.warmestKelvin, state.coolestKelvin);
    // A colour temperature the gear do not know: the thumb at the warm end, not where the last
    // ballast had it.
    m_slider->setValue(state.actualKelvin ? std::clamp(*state.actualKelvin, state.warmestKelvin,
                                                       state.coolestKelvin)
                                          : state.warmestKelvin);
}

void F_ColourTemperature::showEvent(QShowEvent *event)
{
    // Nothing usable until the loop has read the target.
    if (!event->spontaneous()) {
        // A spontaneous show, such as a restore from minimised, comes from the window system and
        // starts no new reading.
        m_slider->setEnabled(false);
        m_reason->setText(QStringLiteral("Reading the target..."));
        m_control.openColourTemperature();
    }
    QWidget::showEvent(event);
}

void F_ColourTemperature::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        m_control.closeColourTemperature();
    QWidget::hideEvent(event);
}

// hide() leads to hideEvent, so the title bar's close box ends the session just as the Close
// button does.
void F_ColourTemperature::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

} // namespace lumenor
