#pragma once

// A check box whose text wraps onto more lines where the column is narrow (QCheckBox never
// wraps, and cuts its text off instead). The box carries the name and the accessible text;
// clicking the text toggles it, as with a plain check box.

#include <QWidget>

class QCheckBox;

namespace halterby::ui {

class WrappingCheckBox final : public QWidget {
    Q_OBJECT
public:
    /// The check box is named `name`.
    WrappingCheckBox(const QString& text, const QString& name, QWidget* parent = nullptr);
    [[nodiscard]] QCheckBox* box() const { return box_; }

private:
    QCheckBox* box_ = nullptr;
};

}  // namespace halterby::ui
