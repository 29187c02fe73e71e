#include "ui/BorderColor.h"

namespace halterby::ui {

namespace {

bool inUnitRange(float component) {
    return component >= 0.0f && component <= 1.0f;
}

}  // namespace

ColorRGBA colorRGBA(const QColor& picked) {
    const ColorRGBA blue{0, 0, 1, 1};
    if (!picked.isValid()) return blue;
    // Converting an extended-range colour would clip it to some other colour; the fallback is
    // at least a known one.
    if (picked.spec() == QColor::ExtendedRgb &&
        !(inUnitRange(picked.redF()) && inUnitRange(picked.greenF()) && inUnitRange(picked.blueF())))
        return blue;
    const QColor rgb = picked.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor qColor(const ColorRGBA& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

}  // namespace halterby::ui
