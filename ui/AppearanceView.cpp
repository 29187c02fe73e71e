/*
 * Builds the tab's controls once, in three groups, and ties them to the settings store in both
 * directions. A change by the user goes from the control's signal into a modify() that sets one
 * field. showSettings goes the other way and puts the stored values into the controls, with the
 * signals of those that hold a value blocked, so that showing a setting does not store it again.
 * The group methods must run before showSettings, which uses their controls without checking for
 * null.
 */
#include "ui/AppearanceView.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/Binding.h"
#include "ui/BorderColor.h"
#include "ui/Style.h"

namespace halterby::ui {

namespace {

/// A swatch of the colour over a checkerboard, so its opacity shows.
QIcon swatch(const QColor& color) {
    // The size matches the icon size borderGroup gives its button, so the picture is not scaled
    // down there.
    QPixmap picture(28, 16);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Grey cells of 4 by 4 pixels on white: x starts at 0 for y = 0 and 8, at 4 for y = 4 and 12,
    // and goes on by 8, so each row is shifted one cell against the one above.
    for (int y = 0; y < picture.height(); y += 4) {
        for (int x = (y / 4) % 2 * 4; x < picture.width(); x += 8)
            painter.fillRect(x, y, 4, 4, Qt::lightGray);
    }
    // Blended over the pattern: a colour with alpha 128 lets about half of it through, an opaque
    // one hides it.
    painter.fillRect(picture.rect(), color);
    painter.setPen(QColor(0, 0, 0, 90));
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the -1
    // its right and bottom edges would fall outside the picture.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return QIcon(picture);
}

}  // namespace

AppearanceView::AppearanceView(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("appearance"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(label(QStringLiteral("Appearance & Feedback"), TextStyle::title2, QFont::DemiBold));
    if (context_.overlaysUnavailable) {
        auto* reason = label(QString::fromStdString(*context_.overlaysUnavailable), TextStyle::body,
                             QFont::Normal, true);
        reason->setObjectName(QStringLiteral("overlaysUnavailable"));
        reason->setWordWrap(true);
        layout->addWidget(reason);
    }
    // Both groups are made even when the overlays cannot be shown, since showSettings fills in
    // their controls regardless.
    auto* dim = dimGroup();
    auto* border = borderGroup();
    // The stored choices stay as they are, for a session that can show them.
    dim->setEnabled(!context_.overlaysUnavailable);
    // A disabled parent keeps the controls inside it disabled, so showSettings may still enable
    // the colour button or the slider by the settings alone without bringing them back here.
    border->setEnabled(!context_.overlaysUnavailable);
    layout->addWidget(dim);
    layout->addWidget(border);
    layout->addWidget(feedbackGroup());
    layout->addStretch();
    // Comes last because showSettings reaches into controls of all three groups.
    follow<Settings>(this, observed(context_.appState.settingsStore),
                     [this](const Settings& settings) { showSettings(settings); });
}

// Makes a check box bound to one bool of Settings through a member pointer. The pointer serves
// twice: the handler writes through it, and the entry in toggles_ lets showSettings read through
// it, so a new on/off setting needs only a call to this method.
QCheckBox* AppearanceView::toggle(const QString& text, const QString& name, bool Settings::*field) {
    auto* checkBox = new QCheckBox(text);
    checkBox->setObjectName(name);
    connect(checkBox, &QCheckBox::toggled, this, [this, field](bool on) {
        context_.appState.settingsStore.modify([field, on](Settings& s) { s.*field = on; });
    });
    toggles_.emplace_back(checkBox, field);
    return checkBox;
}

QWidget* AppearanceView::dimGroup() {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    dim_ = toggle(QStringLiteral("Darken the screen outside the confinement area"),
                  QStringLiteral("dimOverlay"), &Settings::dimOverlayEnabled);
    column->addWidget(dim_);
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Opacity"));
    row->addWidget(caption);
    opacity_ = new QSlider(Qt::Horizontal);
    opacity_->setObjectName(QStringLiteral("dimOpacity"));
    opacity_->setAccessibleName(caption->text());
    // The slider counts in thousandths: it runs from 100 to 950, for an opacity of 0.1 to 0.95. An
    // arrow key moves it by 10 (one percent), a page step by 100 (ten percent).
    opacity_->setRange(static_cast<int>(0.1 * opacityScale), static_cast<int>(0.95 * opacityScale));
    opacity_->setSingleStep(opacityScale / 100);
    opacity_->setPageStep(opacityScale / 10);
    // A slider at 455 stores 0.455. The label is not touched here; it changes when showSettings is
    // called with the new settings.
    connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
        const double opacity = static_cast<double>(value) / opacityScale;
        context_.appState.settingsStore.modify([opacity](Settings& s) { s.dimOverlayOpacity = opacity; });
    });
    row->addWidget(opacity_, 1);
    opacityValue_ = new QLabel;
    opacityValue_->setObjectName(QStringLiteral("dimOpacityValue"));
    // The slider takes all the width left in the row, so a label that grew with its text would
    // change the slider's length during a drag.
    opacityValue_->setFixedWidth(44);
    opacityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = opacityValue_->font();
    digits.setStyleHint(QFont::TypeWriter);  // digits of equal width, so the row does not jitter
    digits.setFamily(QStringLiteral("monospace"));
    opacityValue_->setFont(digits);
    row->addWidget(opacityValue_);
    column->addLayout(row);
    return section(QStringLiteral("Dim overlay"), column);
}

QWidget* AppearanceView::borderGroup() {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    border_ = toggle(QStringLiteral("Draw a colored border around the confinement area"),
                     QStringLiteral("borderOverlay"), &Settings::borderOverlayEnabled);
    column->addWidget(border_);
    auto* row = new QHBoxLayout;
    color_ = new QPushButton(QStringLiteral("Color"));
    color_->setObjectName(QStringLiteral("borderColor"));
    color_->setIconSize(QSize(28, 16));
    connect(color_, &QPushButton::clicked, this, [this] { pickColor(); });
    row->addWidget(color_);
    row->addStretch();
    width_ = new QSpinBox;
    width_->setObjectName(QStringLiteral("borderWidth"));
    // The visible caption is only the box's prefix, so the name is given separately for screen
    // readers.
    width_->setAccessibleName(QStringLiteral("Width"));
    width_->setRange(1, 10);
    width_->setSingleStep(1);
    width_->setPrefix(QStringLiteral("Width: "));
    width_->setSuffix(QStringLiteral(" px"));
    connect(width_, &QSpinBox::valueChanged, this, [this](int value) {
        context_.appState.settingsStore.modify([value](Settings& s) { s.borderWidth = value; });
    });
    row->addWidget(width_);
    column->addLayout(row);
    return section(QStringLiteral("Border"), column);
}

// These check boxes get no members of their own: toggles_ is enough to refresh them, and no other
// control is enabled or disabled by them.
QWidget* AppearanceView::feedbackGroup() {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(toggle(QStringLiteral("Play sound when locking"), QStringLiteral("soundOnLock"),
                             &Settings::soundOnLock));
    column->addWidget(toggle(QStringLiteral("Play sound when releasing"), QStringLiteral("soundOnUnlock"),
                             &Settings::soundOnUnlock));
    column->addWidget(
        toggle(QStringLiteral("Notify on lock"), QStringLiteral("notifyOnLock"), &Settings::notifyOnLock));
    column->addWidget(toggle(QStringLiteral("Notify on release"), QStringLiteral("notifyOnUnlock"),
                             &Settings::notifyOnUnlock));
    // "&&": a lone "&" in a group box's title marks a keyboard shortcut.
    return section(QStringLiteral("Sounds && notifications"), column);
}

// Opens at most one dialog: while colorDialog_ is set, a further click only brings the open one to
// the front.
void AppearanceView::pickColor() {
    if (colorDialog_ != nullptr) {
        colorDialog_->raise();
        return;
    }
    colorDialog_ = new QColorDialog(this);
    colorDialog_->setObjectName(QStringLiteral("borderColorDialog"));
    colorDialog_->setWindowTitle(QStringLiteral("Border color"));
    // Before the colour: a dialog without the alpha channel drops the colour's opacity.
    colorDialog_->setOption(QColorDialog::ShowAlphaChannel);
    colorDialog_->setCurrentColor(qColor(context_.appState.settingsStore.settings().borderColor));
    colorDialog_->setAttribute(Qt::WA_DeleteOnClose);
    // colorSelected comes when the user accepts, so trying colours out or cancelling leaves the
    // stored colour alone.
    connect(colorDialog_, &QColorDialog::colorSelected, this, [this](const QColor& picked) {
        const ColorRGBA color = colorRGBA(picked);
        context_.appState.settingsStore.modify([color](Settings& s) { s.borderColor = color; });
    });
    // The dialog deletes itself on closing; without this reset the next click would call raise()
    // on a deleted object.
    connect(colorDialog_, &QObject::destroyed, this, [this] { colorDialog_ = nullptr; });
    // open() returns at once, so the dialog has to outlive this method and its result arrives
    // through the signal above.
    colorDialog_->open();
}

// Brings the controls to the given settings. Blocking matters most where the control cannot hold
// the stored value exactly: the slider and the width box clamp to their ranges, and without the
// block the clamped value would overwrite the setting.
void AppearanceView::showSettings(const Settings& settings) {
    for (const auto& [checkBox, field] : toggles_) {
        const QSignalBlocker quiet(checkBox);
        checkBox->setChecked(settings.*field);
    }
    {
        const QSignalBlocker quiet(opacity_);
        // Rounded, not truncated: a product that lands just below a whole number would otherwise
        // move the slider one step down from where the user left it.
        opacity_->setValue(static_cast<int>(std::lround(settings.dimOverlayOpacity * opacityScale)));
    }
    opacity_->setEnabled(settings.dimOverlayEnabled);
    // Shows whole percents with the fraction cut off, so 0.455 reads 45%. It is taken from the
    // setting, not from the slider, so a value outside the slider's range is still shown as
    // stored.
    opacityValue_->setText(
        QString::number(static_cast<long long>(std::trunc(settings.dimOverlayOpacity * 100))) +
        QStringLiteral("%"));
    color_->setIcon(swatch(qColor(settings.borderColor)));
    color_->setEnabled(settings.borderOverlayEnabled);
    {
        const QSignalBlocker quiet(width_);
        // The box holds whole pixels; a fraction in the stored width is dropped from the display
        // only.
        width_->setValue(static_cast<int>(std::trunc(settings.borderWidth)));
    }
    width_->setEnabled(settings.borderOverlayEnabled);
}

}  // namespace halterby::ui
